/* qkimage._fast: the common case of a call, a numpy picture and plain numbers in, done in
 * C, so that a call on a small tile costs little more than the library's own work.
 *
 * Anything off the common path (another kind of object, a parameter out of range, an out=
 * that overlaps a, an empty picture, a layout the library cannot take) goes to the Python
 * function registered with the operation, which says what is wrong or does the rare case:
 * the results and the messages are the Python layer's.
 *
 * The library itself is the one the package loaded through ctypes: each operation is
 * registered with its export's address, so that this module finds no library of its own.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <math.h>
#include <string.h>

#include "qkimage.h"

enum Kind { NONE, F3, F9, I3, I6, I6F, SCALE };

enum { MAX_VALUES = 9, MAX_OPERATIONS = 64 };

typedef void (*Function)(void);

typedef struct {
    Function function; /* the export */
    int kind;
    int count;        /* values between the records */
    int leaves_bytes; /* 1: keeps byte 3 of 4-byte pixels, 2: keeps whatever it does not replace */
    char types[MAX_VALUES];
    PyObject* word;     /* for the message of a failed call */
    PyObject* fallback; /* the Python function that does everything else */
} Operation;

static Operation operations[MAX_OPERATIONS];

typedef union {
    int32_t i;
    float f;
} Value;

typedef int32_t(QK_CALL* FNone)(const BufferInfo*, const BufferInfo*);
typedef int32_t(QK_CALL* FF3)(const BufferInfo*, float, float, float, const BufferInfo*);
typedef int32_t(QK_CALL* FF9)(const BufferInfo*, float, float, float, float, float, float, float, float, float,
                              const BufferInfo*);
typedef int32_t(QK_CALL* FI3)(const BufferInfo*, int32_t, int32_t, int32_t, const BufferInfo*);
typedef int32_t(QK_CALL* FI6)(const BufferInfo*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              const BufferInfo*);
typedef int32_t(QK_CALL* FI6F)(const BufferInfo*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, float,
                               const BufferInfo*);
typedef int32_t(QK_CALL* FScale)(const BufferInfo*, int32_t, int32_t, int32_t, int32_t, const BufferInfo*, int32_t);

static int32_t invoke(const Operation* op, const BufferInfo* s, const Value* v, const BufferInfo* d) {
    switch (op->kind) {
        case NONE:
            return ((FNone)op->function)(s, d);
        case F3:
            return ((FF3)op->function)(s, v[0].f, v[1].f, v[2].f, d);
        case F9:
            return ((FF9)op->function)(s, v[0].f, v[1].f, v[2].f, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f, v[8].f, d);
        case I3:
            return ((FI3)op->function)(s, v[0].i, v[1].i, v[2].i, d);
        case I6:
            return ((FI6)op->function)(s, v[0].i, v[1].i, v[2].i, v[3].i, v[4].i, v[5].i, d);
        case I6F:
            return ((FI6F)op->function)(s, v[0].i, v[1].i, v[2].i, v[3].i, v[4].i, v[5].i, v[6].f, d);
        default:
            return ((FScale)op->function)(s, v[0].i, v[1].i, v[2].i, v[3].i, d, v[4].i);
    }
}

/* The layout of a picture the library takes as it lies: 1 (5-5-5), 3 or 4 (bytes a pixel);
 * 0 for anything the Python layer should look at. */
static int picture_format(PyArrayObject* a) {
    const int ndim = PyArray_NDIM(a);
    const npy_intp* shape = PyArray_DIMS(a);
    const npy_intp* strides = PyArray_STRIDES(a);
    PyArray_Descr* d = PyArray_DESCR(a);
    int size, format;
    if (d->type_num == NPY_UINT8 && ndim == 3 && (shape[2] == 3 || shape[2] == 4) && strides[2] == 1) {
        size = format = (int)shape[2];
    } else if (d->type_num == NPY_UINT16 && ndim == 2 && PyArray_ISNOTSWAPPED(a)) {
        size = 2;
        format = 1;
    } else {
        return 0;
    }
    if (shape[0] <= 0 || shape[1] <= 0 || shape[0] > INT32_MAX || shape[1] > INT32_MAX) return 0;
    if (shape[1] > 1 && strides[1] != size) return 0;
    if (shape[0] > 1 && (strides[0] < INT32_MIN || strides[0] > INT32_MAX)) return 0;
    return format;
}

static void describe(BufferInfo* info, PyArrayObject* a, int format) {
    const int size = format == 1 ? 2 : format;
    const npy_intp* shape = PyArray_DIMS(a);
    memset(info, 0, sizeof *info);
    info->Pitch = shape[0] > 1 ? (int32_t)PyArray_STRIDES(a)[0] : (int32_t)(shape[1] * size);
    info->DataAdress = (uintptr_t)PyArray_DATA(a);
    info->Width = (int32_t)shape[1];
    info->Height = (int32_t)shape[0];
    info->Depth = size * 8;
    info->Format = format;
}

/* The bytes a picture spans, for telling whether two may overlap. */
static void extent(PyArrayObject* a, char** low, char** high) {
    const npy_intp* shape = PyArray_DIMS(a);
    const npy_intp row = PyArray_STRIDES(a)[0] * (shape[0] - 1);
    const npy_intp pixels = PyArray_ITEMSIZE(a) * shape[1] * (PyArray_NDIM(a) == 3 ? shape[2] : 1);
    char* start = PyArray_BYTES(a);
    *low = row < 0 ? start + row : start;
    *high = (row < 0 ? start : start + row) + pixels;
}

static int same_pixels(PyArrayObject* a, PyArrayObject* b) {
    return PyArray_DATA(a) == PyArray_DATA(b) && PyArray_DESCR(a)->type_num == PyArray_DESCR(b)->type_num &&
           PyArray_NDIM(a) == PyArray_NDIM(b) &&
           PyArray_CompareLists(PyArray_DIMS(a), PyArray_DIMS(b), PyArray_NDIM(a)) &&
           PyArray_CompareLists(PyArray_STRIDES(a), PyArray_STRIDES(b), PyArray_NDIM(a));
}

/* A Python number as the export's argument; 0 where the Python layer should judge it. */
static int take_value(PyObject* o, char type, Value* v) {
    if (type == 'i') {
        int overflow = 0;
        long long n;
        if (!PyLong_CheckExact(o)) return 0;
        n = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow || n < INT32_MIN || n > INT32_MAX) return 0;
        v->i = (int32_t)n;
        return 1;
    } else {
        double x;
        if (PyFloat_CheckExact(o)) x = PyFloat_AS_DOUBLE(o);
        else if (PyLong_CheckExact(o)) {
            x = PyLong_AsDouble(o);
            if (x == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return 0;
            }
        } else return 0;
        v->f = (float)x;
        if (isinf(v->f) && isfinite(x)) return 0; /* refused, with the Python layer's words */
        return 1;
    }
}

static void copy_pixels(PyArrayObject* to, PyArrayObject* from) {
    const npy_intp* shape = PyArray_DIMS(from);
    const size_t row = (size_t)(PyArray_ITEMSIZE(from) * shape[1] * (PyArray_NDIM(from) == 3 ? shape[2] : 1));
    const npy_intp from_stride = PyArray_STRIDES(from)[0], to_stride = PyArray_STRIDES(to)[0];
    const char* f = PyArray_BYTES(from);
    char* t = PyArray_BYTES(to);
    for (npy_intp y = 0; y < shape[0]; ++y) memcpy(t + y * to_stride, f + y * from_stride, row);
}

static PyObject* run(const Operation* op, const BufferInfo* source, const Value* values, const BufferInfo* destination,
                     PyObject* result) {
    int32_t code;
    Py_BEGIN_ALLOW_THREADS code = invoke(op, source, values, destination);
    Py_END_ALLOW_THREADS if (code != 0) {
        Py_XDECREF(result);
        return PyErr_Format(PyExc_RuntimeError, "qk_image_%U returned %d", op->word, (int)code);
    }
    return result;
}

static PyObject* fall_back(const Operation* op, PyObject* const* args, Py_ssize_t nargs) {
    /* The fallback takes what this function took, without the index. */
    return PyObject_Vectorcall(op->fallback, args + 1, (size_t)(nargs - 1), NULL);
}

static const Operation* operation_at(PyObject* index) {
    const long i = PyLong_AsLong(index);
    if (i < 0 || i >= MAX_OPERATIONS || operations[i].fallback == NULL) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "qkimage._fast: no such operation");
        return NULL;
    }
    return &operations[i];
}

/* point(index, a, out, *values): a point operation into a new array, into out, or in place. */
static PyObject* point(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    const Operation* op;
    PyArrayObject *a, *out = NULL;
    Value values[MAX_VALUES];
    BufferInfo source, destination;
    int format;
    (void)self;
    if (nargs < 3) {
        PyErr_SetString(PyExc_TypeError, "qkimage._fast.point: too few arguments");
        return NULL;
    }
    if ((op = operation_at(args[0])) == NULL) return NULL;
    if (nargs != 3 + op->count || !PyArray_Check(args[1])) return fall_back(op, args, nargs);
    a = (PyArrayObject*)args[1];
    if ((format = picture_format(a)) == 0) return fall_back(op, args, nargs);
    for (int k = 0; k < op->count; ++k) {
        if (!take_value(args[3 + k], op->types[k], &values[k])) return fall_back(op, args, nargs);
    }
    if (args[2] != Py_None) {
        char *a_low, *a_high, *o_low, *o_high;
        if (!PyArray_Check(args[2])) return fall_back(op, args, nargs);
        out = (PyArrayObject*)args[2];
        if (!PyArray_ISWRITEABLE(out)) return fall_back(op, args, nargs);
        if (same_pixels(out, a)) {
            describe(&source, a, format);
            Py_INCREF(out);
            return run(op, &source, values, NULL, (PyObject*)out);
        }
        if (PyArray_DESCR(out)->type_num != PyArray_DESCR(a)->type_num || PyArray_NDIM(out) != PyArray_NDIM(a) ||
            !PyArray_CompareLists(PyArray_DIMS(out), PyArray_DIMS(a), PyArray_NDIM(a)) || picture_format(out) != format)
            return fall_back(op, args, nargs);
        extent(a, &a_low, &a_high);
        extent(out, &o_low, &o_high);
        if (a_low < o_high && o_low < a_high) return fall_back(op, args, nargs);
        Py_INCREF(out);
    } else {
        out = (PyArrayObject*)PyArray_EMPTY(PyArray_NDIM(a), PyArray_DIMS(a), PyArray_DESCR(a)->type_num, 0);
        if (out == NULL) return NULL;
    }
    describe(&source, a, format);
    describe(&destination, out, format);
    if (op->leaves_bytes == 2 || (op->leaves_bytes == 1 && format == 4)) {
        /* The bytes the library leaves alone are a's, whatever out held. */
        copy_pixels(out, a);
        return run(op, &destination, values, NULL, (PyObject*)out);
    }
    return run(op, &source, values, &destination, (PyObject*)out);
}

/* scale(index, a, width, height, out, debug): the whole of a into a new width x height. */
static PyObject* scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    const Operation* op;
    PyArrayObject *a, *out;
    Value values[5] = {{0}};
    BufferInfo source, destination;
    npy_intp shape[3];
    int format;
    (void)self;
    if (nargs != 6) {
        PyErr_SetString(PyExc_TypeError, "qkimage._fast.scale: takes six arguments");
        return NULL;
    }
    if ((op = operation_at(args[0])) == NULL) return NULL;
    if (!PyArray_Check(args[1]) || args[4] != Py_None || (args[5] != Py_False && args[5] != Py_True))
        return fall_back(op, args, nargs);
    a = (PyArrayObject*)args[1];
    if ((format = picture_format(a)) == 0) return fall_back(op, args, nargs);
    if (!take_value(args[2], 'i', &values[2]) || !take_value(args[3], 'i', &values[3]) || values[2].i <= 0 ||
        values[3].i <= 0)
        return fall_back(op, args, nargs);
    values[4].i = args[5] == Py_True;
    shape[0] = values[3].i;
    shape[1] = values[2].i;
    shape[2] = PyArray_NDIM(a) == 3 ? PyArray_DIMS(a)[2] : 0;
    out = (PyArrayObject*)PyArray_EMPTY(PyArray_NDIM(a), shape, PyArray_DESCR(a)->type_num, 0);
    if (out == NULL) return NULL;
    describe(&source, a, format);
    describe(&destination, out, format);
    return run(op, &source, values, &destination, (PyObject*)out);
}

/* register(index, address, types, word, leaves_bytes, fallback, scales): True when this
 * module can make the export's call itself. */
static PyObject* register_operation(PyObject* self, PyObject* args) {
    int index, leaves_bytes, scales;
    unsigned long long address;
    const char* types;
    PyObject *word, *fallback;
    Operation* op;
    int kind;
    (void)self;
    if (!PyArg_ParseTuple(args, "iKsUiOp", &index, &address, &types, &word, &leaves_bytes, &fallback, &scales))
        return NULL;
    if (index < 0 || index >= MAX_OPERATIONS) {
        PyErr_SetString(PyExc_IndexError, "qkimage._fast.register: index out of range");
        return NULL;
    }
    if (scales) kind = strcmp(types, "iiiii") == 0 ? SCALE : -1;
    else if (strcmp(types, "") == 0) kind = NONE;
    else if (strcmp(types, "fff") == 0) kind = F3;
    else if (strcmp(types, "fffffffff") == 0) kind = F9;
    else if (strcmp(types, "iii") == 0) kind = I3;
    else if (strcmp(types, "iiiiii") == 0) kind = I6;
    else if (strcmp(types, "iiiiiif") == 0) kind = I6F;
    else kind = -1;
    if (kind < 0) Py_RETURN_FALSE; /* a signature this module does not know: the Python layer calls it */
    op = &operations[index];
    Py_XDECREF(op->word);
    Py_XDECREF(op->fallback);
    op->function = (Function)(uintptr_t)address;
    op->kind = kind;
    op->count = (int)strlen(types);
    memcpy(op->types, types, (size_t)op->count);
    op->leaves_bytes = leaves_bytes;
    Py_INCREF(word);
    op->word = word;
    Py_INCREF(fallback);
    op->fallback = fallback;
    Py_RETURN_TRUE;
}

static PyMethodDef methods[] = {
    {"point", (PyCFunction)(void (*)(void))point, METH_FASTCALL,
     "point(index, a, out, *values): the registered point operation"},
    {"scale", (PyCFunction)(void (*)(void))scale, METH_FASTCALL,
     "scale(index, a, width, height, out, debug): the registered scaling"},
    {"register", register_operation, METH_VARARGS,
     "register(index, address, types, word, leaves_bytes, fallback, scales)"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_fast", "The common case of a qkimage call, in C.", -1, methods, NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__fast(void) {
    import_array();
    return PyModule_Create(&module);
}

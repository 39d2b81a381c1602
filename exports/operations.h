// The sixteen operations, in the order of their ordinals: the one list that the tool, the
// tests and the declarations for other languages take names and parameters from. The
// header (include/qkimage.h) and the DLL's export list (exports/qkimage.def) are written
// out by hand; a test checks both against this list, and each entry's parameter types
// against the export's own signature.
//
// An operation's name inside the library is its English name here, spelt as a type
// (threshold: Threshold, in ops/arith/threshold.h); the export keeps its word.
//
// Using the list means calling the exports: include it from programs linked with the
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qkimage.h"

namespace qk {

enum class Type { Int32, Float32 };

struct Parameter {
    const char* name;  // as the header names it
    Type type;
    const char* english;  // the name bindings give it
    const char* meaning;  // one line
};

// One argument between the records, as the list's callers take it.
union Value {
    int32_t i;
    float f;
};

struct Operation {
    const char* word;  // the export is qk_image_<word>
    int ordinal;
    const char* english;  // the operation's name inside the library and in bindings
    const char* summary;
    // The arguments besides the two records, in the export's order (scale's Debug, which
    // follows its destination, last).
    std::vector<Parameter> parameters;
    const char* demo;  // parameters that show what it does, as typed to the tool
    bool resizes;      // scale: parameters 2 and 3 are the result's width and height
    // The types of the export's own arguments besides the records, read off its signature.
    std::vector<Type> signature;

    // Calls the export with the source, values (one per parameter) and the destination.
    int32_t call(const BufferInfo* source, const Value* values, const BufferInfo* destination) const {
        return caller(function, source, values, destination);
    }

    using Function = void (*)();
    Function function;  // the export itself, its type erased; caller knows it
    int32_t (*caller)(Function, const BufferInfo*, const Value*, const BufferInfo*);
};

const std::vector<Operation>& operations();
const Operation* find_operation(const std::string& word);

namespace list_detail {

template <class T>
constexpr bool is_record = std::is_same_v<T, const BufferInfo*>;

template <class T>
T argument(const Value& v) {
    if constexpr (std::is_same_v<T, float>) return v.f;
    else return v.i;
}

// For argument i of the export (after the source): the destination where the argument is
// a record, otherwise the next value.
template <size_t I, class... A>
constexpr size_t value_index() {
    constexpr bool records[] = {is_record<A>...};
    size_t n = 0;
    for (size_t k = 0; k < I; ++k) n += records[k] ? 0 : 1;
    return n;
}

template <class T, size_t V>
T pick(const Value* values, const BufferInfo* destination) {
    if constexpr (is_record<T>) return destination;
    else return argument<T>(values[V]);
}

template <class F, class... A, size_t... I>
int32_t invoke(F f, const BufferInfo* source, const Value* values, const BufferInfo* destination,
               std::index_sequence<I...>) {
    return f(source, pick<A, value_index<I, A...>()>(values, destination)...);
}

template <class... A>
std::vector<Type> types_of() {
    std::vector<Type> types;
    ((is_record<A> ? void() : types.push_back(std::is_same_v<A, float> ? Type::Float32 : Type::Int32)), ...);
    return types;
}

template <class F>
struct Signature;

template <class... A>
struct Signature<int32_t(QK_CALL*)(const BufferInfo*, A...)> {
    using Pointer = int32_t(QK_CALL*)(const BufferInfo*, A...);
    static int32_t call(Operation::Function f, const BufferInfo* source, const Value* values,
                        const BufferInfo* destination) {
        return invoke<Pointer, A...>(reinterpret_cast<Pointer>(f), source, values, destination,
                                     std::index_sequence_for<A...>{});
    }
    static std::vector<Type> types() { return types_of<A...>(); }
};

}  // namespace list_detail

// An entry of the list, its caller and signature made from the export's own type.
template <class F>
Operation operation(const char* word, int ordinal, const char* english, const char* summary,
                    std::vector<Parameter> parameters, const char* demo, F function, bool resizes = false) {
    using S = list_detail::Signature<F>;
    return {word,
            ordinal,
            english,
            summary,
            std::move(parameters),
            demo,
            resizes,
            S::types(),
            reinterpret_cast<Operation::Function>(function),
            &S::call};
}

}  // namespace qk

/*
 * Carries a command line through to an exit status. run_command splits and checks the arguments,
 * then prints help, runs the demo, or makes a list of jobs for run_jobs, which works through them
 * on one or several threads. A job reads a picture, passes it through apply and encodes the
 * result, while messages and the batch's status go through one Reporter guarded by its mutex.
 * Mistakes are thrown as Failure: those of a single job are caught in run_jobs so that the others
 * go on, the rest in run. The thread setting has to reach the environment before the library's
 * first call.
 */
#include "cli.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "demo.h"
#include "image_io.h"
#include "numbers.h"
#include "output_file.h"

namespace qktool {

namespace {

// Marks a mistake in the command line itself, as against kExitFile for trouble with a file. It
// returns the Failure, and the caller throws it.
Failure usage(const std::string& message) { return Failure(kExitUsage, message); }

constexpr const char* kTryHelp = " (qkimage --help lists the options)";
// Bounds a count given to --jobs and also what auto may choose.
constexpr int kMostJobs = 64;

// Joins the names with single spaces. An operation without parameters gives an empty string, which
// print_operation_help tests for.
std::string parameter_names(const Operation& op) {
    std::string names;
    for (const auto& p : op.parameters) {
        if (!names.empty()) names += ' ';
        names += p.name;
    }
    return names;
}

// What a parameter means to a user of the tool. Scaling's sizes are in the library's
// terms of a source and a destination record; here the destination is OUTPUT, made to
// the new size.
std::string meaning_for_the_tool(const Operation& op, const Parameter& p) {
    // Operations that keep the picture's size use the library's text unchanged. In a resizing one,
    // a parameter that is not named below falls through to that text as well.
    if (!op.resizes) return p.meaning;
    const std::string name = p.name;
    if (name == "OldWidth")
        return "width of the part of INPUT scaled, from its left edge; 0 or less, or more "
               "than INPUT's width: all of it";
    if (name == "OldHeight")
        return "height of that part, from the top; 0 or less, or more than INPUT's height: all of it";
    if (name == "NewWidth") return "OUTPUT's width, to which that part is scaled; 0 or less: INPUT's width";
    if (name == "NewHeight") return "OUTPUT's height; 0 or less: INPUT's height";
    return p.meaning;
}

// The stream is the caller's choice: help that was asked for goes to stdout, a command without an
// operation gets this on stderr.
void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: qkimage [OPTIONS] OP [PARAMS...] INPUT OUTPUT\n"
                 "       qkimage [OPTIONS] --out-dir DIR OP [PARAMS...] INPUT...\n"
                 "       qkimage demo [DIR] [--input FILE] [OPTIONS]\n"
                 "       qkimage OP --help\n"
                 "       qkimage --help | --version\n");
}

// The option text is typed by hand, so a changed default or limit has to be changed here too. The
// list of operations at the end comes from operations() and follows it without an edit.
void print_help() {
    print_usage(stdout);
    std::printf(
        "\nApplies one qkimage operation (the function qk_image_WORD) to picture files. OP is\n"
        "the operation's name (threshold, or threshold's hyphenated form where it has one) or\n"
        "its export word (porog).\n\n"
        "INPUT is PNG, JPEG, BMP (palette ones too), TIFF or WebP, told by its contents.\n"
        "OUTPUT is written as PNG, BMP, TIFF or WebP (lossless), by its extension (.png,\n"
        ".bmp, .tif, .tiff, .webp) or --output-format. A file named - is standard input or\n"
        "output. A grey INPUT gives a grey PNG or TIFF where every result pixel is grey.\n\n"
        "  --format 16|24|32  the library's pixel format for the call: 16 is 5-5-5\n"
        "                     (Format 1), 24 is b, g, r, 32 adds the fourth byte. Default:\n"
        "                     a 16-, 24- or 32-bit BMP file's own depth; otherwise 24, or\n"
        "                     32 when the picture has alpha. Into 16 bits each channel\n"
        "                     keeps its top 5 bits; out of them each widens back by bit\n"
        "                     replication.\n"
        "  --alpha keep       (default) the picture's alpha comes out as it went in, in\n"
        "                     every format; scaling moves it with its pixels.\n"
        "  --alpha library    alpha goes to the library as byte 3 of a 32-bit pixel, and\n"
        "                     the result's byte 3 is the result's alpha (not inverts it).\n"
        "  --output-format F  write OUTPUT (or each result of --out-dir) as F: png, bmp,\n"
        "                     tiff or webp, whatever its name; for an OUTPUT of -, the\n"
        "                     default is INPUT's own format\n"
        "  --png-level N      zlib compression level of PNG files, 0 (none, fastest) to 9\n"
        "                     (smallest); default 6\n"
        "  --max-pixels N     refuse pictures of more than N pixels, as a file's header\n"
        "                     declares them (default 268435456, that is 2^28); a\n"
        "                     progressive JPEG's decoding memory counts as pixels too\n"
        "  --threads N|auto   threads the library uses for one call (default: the\n"
        "                     variable QKIMAGE_THREADS, else 1)\n"
        "  --jobs N|auto      with --out-dir, files processed at once (default 1; auto: one\n"
        "                     a core), each read, changed and written as on its own\n"
        "  --force            replace an existing OUTPUT even if you may not write it\n"
        "  --progress         on a terminal, a line with the files done and the current one\n"
        "  --out-dir DIR      several INPUTs; each result goes to DIR/<name>.png, or\n"
        "                     DIR/<name>.bmp (.tiff, .webp) for an INPUT of that kind\n"
        "  --help, -h         this text; after OP, the operation's parameters\n"
        "  --version          the version of qkimage and of the libraries it reads with\n"
        "  demo [DIR]         writes every operation's result on a built-in test card (or\n"
        "                     --input FILE) and an index.html gallery into DIR\n"
        "                     (default ./qkimage-demo)\n\n"
        "Environment:\n"
        "  QKIMAGE_THREADS    threads of the library's calls: a count from 1 to 64, or auto\n"
        "                     (one a core); read at the first call; --threads sets it\n"
        "  QKIMAGE_SIMD       caps the library's instruction set: sse2, avx2 or avx512 on\n"
        "                     x86, scalar or neon on ARM; never beyond the processor's, and\n"
        "                     the pixels are the same with any\n\n"
        "A BMP OUTPUT has the buffer's depth, 16 bits as 5-5-5 words (5-6-5 when INPUT\n"
        "was), rows stored as INPUT stored them (else bottom-up); of its depths only 32\n"
        "carries alpha.\n\n"
        "OUTPUT is written to a hidden temporary file beside it, .NAME.qkimage-XXXXXX,\n"
        "which is synced and renamed over OUTPUT: an existing OUTPUT is replaced whole or\n"
        "not at all. Through a symlink, its target is replaced. The new file keeps the old\n"
        "one's permissions (and owner and group, where allowed), but it is a new file:\n"
        "other hard links to the old one keep the old picture. A temporary left behind by\n"
        "a killed run is removed by the next run that writes the same OUTPUT. A write\n"
        "beyond the file size limit (ulimit -f) fails like any other.\n\n"
        "Operations, by name and export word (qkimage OP --help names the parameters):\n");
    for (const auto& op : operations()) {
        std::printf("  %-15s %-11s %s\n", op.english, op.word,
                    op.parameters.empty() ? "(no parameters)" : parameter_names(op).c_str());
    }
    std::printf("\nExit status: 0 done, 1 a file could not be read or written, 2 bad command line.\n");
}

// "4.5.0" out of libtiff's banner, "LIBTIFF, Version 4.5.0" and a copyright.
std::string tiff_version() {
    // Cuts the banner at its first line, then takes what follows "Version ", whose 8 characters
    // are skipped. Without that word the whole first line is shown.
    std::string banner = TIFFGetVersion();
    banner = banner.substr(0, banner.find('\n'));
    const size_t at = banner.find("Version ");
    return at == std::string::npos ? banner : banner.substr(at + 8);
}

// libwebp packs its version into one number, a byte for each part: 0x010302 prints as 1.3.2. The
// libjpeg number is fixed when this is compiled, while the other libraries are asked as the
// program runs.
void print_version() {
    std::printf(
        "qkimage %s\nreads and writes with libpng %s, libjpeg-turbo (libjpeg %d), libtiff %s, libwebp %d.%d.%d\n",
        QK_VERSION_STRING, png_get_libpng_ver(nullptr), JPEG_LIB_VERSION, tiff_version().c_str(),
        WebPGetDecoderVersion() >> 16, (WebPGetDecoderVersion() >> 8) & 255, WebPGetDecoderVersion() & 255);
}

void print_operation_help(const Operation& op) {
    const std::string names = parameter_names(op);
    // Stays empty when the export word and the English name are the same, so the help does not say
    // the same name twice.
    const std::string word =
        std::strcmp(op.word, op.english) == 0 ? "" : std::string("the export word ") + op.word + ", ";
    std::printf("usage: qkimage [OPTIONS] %s%s%s INPUT OUTPUT\n\n%s (%sthe function qk_image_%s): %s\n", op.english,
                names.empty() ? "" : " ", names.c_str(), op.english, word.c_str(), op.word, op.summary);
    if (op.parameters.empty()) {
        std::printf("\nNo parameters.\n");
    } else {
        std::printf("\nParameters, in the order of qk_image_%s's arguments:\n", op.word);
        for (const auto& p : op.parameters) {
            std::printf("  %-15s %-8s %s\n", p.name, p.type == Type::Int32 ? "integer" : "float",
                        meaning_for_the_tool(op, p).c_str());
        }
        // The note on floats is printed once, and only if at least one parameter takes one.
        if (std::any_of(op.parameters.begin(), op.parameters.end(),
                        [](const Parameter& p) { return p.type == Type::Float32; })) {
            std::printf("\nA float is any number that rounds to a finite 32-bit float, or inf, -inf or nan.\n");
        }
    }
    if (op.resizes) {
        std::printf(
            "\nOUTPUT is a new picture of NewWidth x NewHeight pixels: the top-left OldWidth x\n"
            "OldHeight pixels of INPUT, scaled to fill it by nearest neighbours.\n");
    }
    if (op.demo[0] != '\0') std::printf("\nExample: qkimage %s %s in.png out.png\n", op.english, op.demo);
}

// An operation by its English name, that name with hyphens, or its export word.
const Operation* operation_named(const std::string& name) {
    // Hyphens are turned into underscores for the English name alone; the export word has to match
    // as typed. The result points into the library's list and is not the caller's to free; nullptr
    // means no match.
    std::string underscored = name;
    std::replace(underscored.begin(), underscored.end(), '-', '_');
    for (const auto& op : operations()) {
        if (name == op.word || underscored == op.english) return &op;
    }
    return nullptr;
}

// The arguments sorted but not yet judged. An optional tells an option that was left out from one
// given an empty value, as in --out-dir=, which gets a message of its own later.
struct CommandLine {
    std::vector<std::string> positional;
    std::optional<std::string> format, out_dir, input, alpha, max_pixels, threads, jobs, output_format, png_level;
    bool force = false, progress = false, help = false, version = false;
};

// The library reads QKIMAGE_THREADS at its first call, so the setting goes there before any.
void use_threads(const std::string& text) {
    // For auto the number fails to parse, which is why the text is compared first; `why` is not
    // used here.
    std::string why;
    const auto count = parse_int32(text, why);
    if (text != "auto" && (!count || *count < 1 || *count > 64))
        throw usage("--threads must be a count from 1 to 64 or auto, not '" + text + "'");
    // The last argument makes the option win over a variable that is already set. This runs before
    // run_jobs starts any thread, as changing the environment while other threads read it is not
    // safe.
    setenv("QKIMAGE_THREADS", text.c_str(), 1);
}

// Sorts the arguments without checking values. Options may stand before or after the operation and
// its files, and when one is repeated the last value counts.
CommandLine split(const std::vector<std::string>& args) {
    CommandLine cl;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options start with two hyphens, -h being the one exception. So -5, -inf and a lone - are
        // positional, and so is everything after --.
        if (!options || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
            cl.positional.push_back(a);  // negative numbers and - included
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        // Splits at the first =, so a value may hold more of them: --format=24 gives --format and
        // 24. Without one, eq is npos and substr returns the whole argument.
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        // Points at the member to set, or is null when the name is not that of a flag and the
        // options with values are tried next.
        bool* flag = name == "--help" || name == "-h" ? &cl.help
                     : name == "--force"              ? &cl.force
                     : name == "--progress"           ? &cl.progress
                     : name == "--version"            ? &cl.version
                                                      : nullptr;
        if (flag) {
            if (eq != std::string::npos) throw usage(name + " takes no value");
            *flag = true;
            continue;
        }
        std::optional<std::string>* slot = name == "--format"          ? &cl.format
                                           : name == "--out-dir"       ? &cl.out_dir
                                           : name == "--input"         ? &cl.input
                                           : name == "--alpha"         ? &cl.alpha
                                           : name == "--max-pixels"    ? &cl.max_pixels
                                           : name == "--threads"       ? &cl.threads
                                           : name == "--jobs"          ? &cl.jobs
                                           : name == "--output-format" ? &cl.output_format
                                           : name == "--png-level"     ? &cl.png_level
                                                                       : nullptr;
        if (!slot) throw usage("unknown option " + name + kTryHelp);
        // Without =, the next argument is the value whatever it looks like: --out-dir --force
        // names a folder called --force.
        if (eq != std::string::npos) {
            *slot = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            *slot = args[++i];
        } else {
            throw usage(name + " needs a value");
        }
    }
    return cl;
}

// The options after checking. bits stays 0 when no format was asked for, and an empty output_kind
// leaves the format to the names of the files.
struct Options {
    int bits = 0;
    AlphaMode alpha = AlphaMode::Keep;
    int64_t max_pixels = kDefaultMaxPixels;
    bool force = false;
    bool progress = false;
    int jobs = 1;
    std::optional<FileKind> output_kind;
    WriteOptions write;
};

// Checks each value that was given, whether or not the command will use it. Rules that depend on
// the command, such as --jobs needing --out-dir, are left to run_command.
Options options_of(const CommandLine& cl) {
    Options o;
    std::string why;
    if (cl.format) {
        const auto bits = parse_int32(*cl.format, why);
        if (!bits || (*bits != 16 && *bits != 24 && *bits != 32)) {
            throw usage("--format must be 16, 24 or 32, not '" + *cl.format + "'");
        }
        o.bits = *bits;
    }
    if (cl.alpha) {
        if (*cl.alpha != "keep" && *cl.alpha != "library") {
            throw usage("--alpha must be keep or library, not '" + *cl.alpha + "'");
        }
        o.alpha = *cl.alpha == "library" ? AlphaMode::Library : AlphaMode::Keep;
        // Without --format, bits is 0 and passes; just an explicit 16 or 24 contradicts alpha in
        // byte 3.
        if (o.alpha == AlphaMode::Library && o.bits != 0 && o.bits != 32) {
            throw usage("--alpha library hands alpha over as byte 3, which only --format 32 has");
        }
    }
    if (cl.max_pixels) {
        const auto n = parse_int64(*cl.max_pixels, why);
        if (!n || *n < 1)
            throw usage("--max-pixels must be a whole number of pixels, 1 or more, not '" + *cl.max_pixels + "'");
        o.max_pixels = *n;
    }
    if (cl.jobs) {
        const auto n = parse_int32(*cl.jobs, why);
        if (*cl.jobs == "auto") {
            // hardware_concurrency may return 0 when the count is unknown, which the clamp turns
            // into 1; 128 cores give 64 jobs.
            o.jobs = int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(kMostJobs)));
        } else if (!n || *n < 1 || *n > kMostJobs) {
            throw usage("--jobs must be a count from 1 to " + std::to_string(kMostJobs) + " or auto, not '" + *cl.jobs +
                        "'");
        } else {
            o.jobs = *n;
        }
    }
    if (cl.output_format) {
        o.output_kind = kind_from_word(*cl.output_format);
        if (!o.output_kind)
            throw usage("--output-format must be png, bmp, tiff or webp, not '" + *cl.output_format + "'");
    }
    if (cl.png_level) {
        const auto n = parse_int32(*cl.png_level, why);
        // 0 is a valid level, so a failed parse has to be told apart by the empty optional and not
        // by the value.
        if (!n || *n < 0 || *n > 9) throw usage("--png-level must be 0 to 9, not '" + *cl.png_level + "'");
        o.write.png_level = *n;
    }
    o.force = cl.force;
    o.progress = cl.progress;
    return o;
}

// Where an input's result goes with --out-dir: DIR/<the input's name> with the extension
// of --output-format, or the input's own for BMP, TIFF and WebP, else .png.
std::string output_in(const std::string& dir, const std::string& input, std::optional<FileKind> kind) {
    // An explicit kind wins, then the kind the input's name tells, then PNG. Since the result has
    // a known extension in each case, run_job can find the kind again from the output's name.
    const FileKind k = kind ? *kind : kind_from_name(input).value_or(FileKind::Png);
    std::string extension = extension_of(k);
    // A .tif input keeps its short extension.
    if (k == FileKind::Tiff && !kind && kind_from_name(input) == FileKind::Tiff) {
        // Takes the extension as the input spells it, so scans/a.tif becomes DIR/a.tif.
        extension = std::filesystem::path(input).extension().string();
    }
    // stem drops the folder and the last extension alone: in/a.b.png gives DIR/a.b.png. Inputs of
    // the same name from two folders therefore meet in one output, which run_command refuses.
    return (std::filesystem::path(dir) / std::filesystem::path(input).stem()).string() + extension;
}

// The names as typed on the command line or made by output_in; a name may also stand for standard
// input or output.
struct Job {
    std::string input, output;
};

// Messages of jobs that run at once, a line at a time, with the progress line redrawn
// beneath them.
class Reporter {
public:
    // `name` is the operation as the command named it.
    Reporter(std::string name, size_t total, bool progress)
        : name_(std::move(name)), total_(total), progress_(progress) {}

    // Counts jobs as they start, so the progress line's number includes those still running. With
    // several threads the name shown is that of the job started last.
    void starting(const std::string& input) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++started_;
        current_ = input;
        draw();
    }
    // The escape codes return to the line's start and clear it, so the message takes the progress
    // line's place before draw puts that back below.
    void say(const std::string& line) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(stderr, "%sqkimage: %s\n", progress_ ? "\r\033[K" : "", line.c_str());
        draw();
    }
    // say takes the same mutex, which is not recursive, so it has to be done before the lock here
    // or the thread would block itself. The first failure's code is kept and later ones do not
    // replace it.
    void failed(int code, const std::string& line) {
        say(line);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (status_ == 0) status_ = code;
    }
    // Reads without the lock, as status does; run_jobs calls both after its threads have been
    // joined.
    void finish(const std::string& summary) {
        if (progress_) std::fprintf(stderr, "\r\033[Kqkimage %s: %s\n", name_.c_str(), summary.c_str());
    }
    int status() const { return status_; }

private:
    // The caller must hold mutex_. Nothing is drawn until a job has started.
    void draw() {
        if (!progress_ || current_.empty()) return;
        // Ends without a newline, so that the next call can write over the same line.
        std::fprintf(stderr, "\r\033[Kqkimage %s: %zu/%zu %s", name_.c_str(), started_, total_, current_.c_str());
        std::fflush(stderr);
    }

    std::string name_;
    size_t total_, started_ = 0;
    bool progress_;
    std::string current_;
    // 0 as long as no job has failed, and then the exit status of the whole run.
    int status_ = 0;
    std::mutex mutex_;
};

// One job: read, apply, write. With OUTPUT -, the result goes to standard output in the
// format asked for, or INPUT's own.
void run_job(const Operation& op, const std::vector<Value>& values, const Job& job, const Options& o, bool batch,
             Reporter& reporter) {
    // Warnings from the reader go through the reporter, so they do not break into the progress
    // line or another thread's message. input_kind is filled while reading and has to outlive the
    // call, as `read` holds its address.
    ReadOptions read;
    read.bits = o.bits;
    read.max_pixels = o.max_pixels;
    read.warn = [&](const std::string& line) { reporter.say(line); };
    std::optional<FileKind> input_kind;
    read.kind = &input_kind;
    if (is_standard(job.output)) {
        const Picture result = apply(op, values, read_picture(job.input, read), o.alpha, o.max_pixels);
        const std::optional<FileKind> kind = o.output_kind ? o.output_kind : input_kind;
        // The input's kind is known only once it has been read, so this mistake in the command
        // line shows up after the work and not in run_command.
        if (!kind)
            throw usage("JPEG files are read, not written: give --output-format png, bmp, tiff or webp for OUTPUT -");
        const std::string name = "standard output";
        encode_picture(stdout, result, *kind, name, o.write);
        // Encoded bytes may still sit in the stream's buffer, so a full disk or closed pipe can
        // show up as late as this flush. If errno was left at 0, EIO stands in, so the message
        // does not report success.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            throw Failure(kExitFile, name + ": cannot write: " + std::strerror(errno ? errno : EIO));
        }
        return;
    }
    // The output is opened first, so a file that may not be replaced costs no reading.
    OutputFile out(job.output, o.force, !batch);
    const Picture result = apply(op, values, read_picture(job.input, read), o.alpha, o.max_pixels);
    // The dereference relies on earlier steps: run_command refuses an output whose name tells no
    // kind unless --output-format is given, and output_in builds names with a known extension.
    const FileKind kind = o.output_kind ? *o.output_kind : *kind_from_name(job.output);
    encode_picture(out.stream(), result, kind, job.output, o.write);
    // Comes last on purpose: a throw while reading, applying or encoding skips it, and the result
    // does not take the output's place.
    out.commit();
}

// Runs each job, `o.jobs` at once; a failing one is reported by name and the others go on.
int run_jobs(const std::string& label, const Operation& op, const std::vector<Value>& values,
             const std::vector<Job>& jobs, const Options& o, bool batch, const std::string& summary) {
    // Done before any worker starts, so the clean-up cannot meet temporaries that this run is
    // writing.
    if (batch) {
        // Stale temporaries of every output, one look at each folder.
        std::map<std::string, std::vector<std::string>> names;
        for (const auto& job : jobs) {
            std::string folder, name;
            try {
                split_target(job.output, folder, name);
            } catch (const Failure&) {
                continue;  // reported when the job runs
            }
            // Grouped by folder, so a batch of 500 results in one folder needs one pass over it
            // and not 500.
            names[folder].push_back(name);
        }
        for (const auto& [folder, in_folder] : names) remove_stale_temporaries(folder, in_folder);
    }
    // Even with --progress, the line is drawn just when stderr is a terminal; in a log its escape
    // codes would be noise.
    Reporter reporter(label, jobs.size(), o.progress && isatty(STDERR_FILENO) == 1);
    // Shared by the workers: each increment hands out a different index, so no job is done twice.
    // It ends up beyond jobs.size(), by one for each worker, which does no harm.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            const Job& job = jobs[i];
            reporter.starting(job.input);
            // The catch has to be inside the loop: it lets the worker go on to the next job, and
            // an exception that left a thread's function would end the program.
            try {
                run_job(op, values, job, o, batch, reporter);
            } catch (const Failure& f) {
                reporter.failed(f.exit_code(), f.what());
            } catch (const std::bad_alloc&) {
                reporter.failed(kExitFile, job.input + ": out of memory");
            }
        }
    };
    // No more threads than jobs: --jobs 8 with 3 files starts 3. One worker runs on the calling
    // thread without the signal handling below.
    const size_t workers = std::min(size_t(o.jobs), jobs.size());
    if (workers <= 1) {
        work();
    } else {
        // Every thread holds the stop signals back; this one waits for them and, given one,
        // removes every temporary in writing before it ends the program.
        const StopSignalsHeld held;
        // Counts workers that have run out of jobs; the loop below watches it between waits for a
        // signal.
        std::atomic<size_t> finished{0};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < workers; ++i) {
            // Captures by reference, so `work`, `finished` and what they use must live until the
            // joins below.
            threads.emplace_back([&] {
                work();
                ++finished;
            });
        }
        // join alone would block this thread and leave nobody to answer a stop signal, hence the
        // short waits in turn with a look at the count.
        while (finished < workers) {
            if (const int sig = held.wait(20)) held.stop(sig);
        }
        // A full count means the work is over, but the threads still have to be joined: destroying
        // a joinable std::thread ends the program.
        for (auto& t : threads) t.join();
    }
    reporter.finish(summary);
    return reporter.status();
}

// The order of the checks decides what wins: option values, then --version, then help, then the
// demo, then operations. Files are touched once the command line has been accepted as a whole,
// apart from what just reading them can tell.
int run_command(const std::vector<std::string>& args) {
    const CommandLine cl = split(args);
    const Options o = options_of(cl);
    // Placed before any path that may call the library, the demo included.
    if (cl.threads) use_threads(*cl.threads);
    if (cl.version) {
        print_version();
        return 0;
    }
    // --help by itself is a success on stdout; a command with no operation is a usage error on
    // stderr.
    if (cl.positional.empty()) {
        if (cl.help) {
            print_help();
            return 0;
        }
        print_usage(stderr);
        return kExitUsage;
    }
    const std::string& word = cl.positional[0];
    if (word == "demo") {
        if (cl.help) {
            std::printf(
                "usage: qkimage demo [DIR] [--input FILE] [--format 16|24|32] [--alpha keep|library]\n"
                "                    [--max-pixels N] [--force] [--threads N]\n\n"
                "Writes each operation's result, with parameters that show what it does, as PNG\n"
                "files into DIR (default ./qkimage-demo), with index.html showing each next to\n"
                "the original and the command that makes it, and contact-sheet.png with all of\n"
                "them. The original is a built-in test card, or the picture FILE.\n");
            return 0;
        }
        // Options that the demo has no use for are refused instead of being passed over in
        // silence.
        if (cl.out_dir) throw usage("demo takes DIR, not --out-dir");
        if (cl.progress) throw usage("--progress is for operations on files, not demo");
        if (cl.jobs || cl.output_format || cl.png_level)
            throw usage("--jobs, --output-format and --png-level are for operations on files, not demo");
        if (cl.positional.size() > 2)
            throw usage("demo takes one DIR, got " + std::to_string(cl.positional.size() - 1));
        DemoOptions demo;
        if (cl.positional.size() == 2) demo.dir = cl.positional[1];
        // Reached by an empty argument on the command line, which would otherwise replace the
        // default folder.
        if (demo.dir.empty()) throw usage("demo: DIR is empty");
        if (cl.input) demo.input = *cl.input;
        demo.bits = o.bits;
        demo.alpha = o.alpha;
        demo.max_pixels = o.max_pixels;
        demo.force = o.force;
        run_demo(demo);
        return 0;
    }
    if (cl.input) throw usage("--input is for demo only");
    const Operation* op = operation_named(word);
    if (!op) throw usage("unknown operation '" + word + "' (qkimage --help lists them)");
    // Stands before the count of arguments is checked, so OP --help works without parameters or
    // files.
    if (cl.help) {
        print_operation_help(*op);
        return 0;
    }
    const size_t n = op->parameters.size();
    const size_t given = cl.positional.size() - 1;
    // An operation with 2 parameters needs exactly 4 arguments after its name, or 3 or more with
    // --out-dir, where each one after the parameters is an INPUT.
    const bool counts_fit = cl.out_dir ? given >= n + 1 : given == n + 2;
    if (!counts_fit) {
        const std::string wanted =
            n == 0 ? "no parameters"
                   : std::to_string(n) + " parameter" + (n == 1 ? "" : "s") + " (" + parameter_names(*op) + ")";
        throw usage(word + " takes " + wanted + ", then " + (cl.out_dir ? "one or more INPUTs" : "INPUT OUTPUT") +
                    "; got " + std::to_string(given) + " argument" + (given == 1 ? "" : "s"));
    }
    // Position 0 is the operation, so with n = 2 the parameters are at 1 and 2 and the files start
    // at 3. The count check above keeps both ranges inside the vector.
    const std::vector<std::string> texts(cl.positional.begin() + 1, cl.positional.begin() + 1 + std::ptrdiff_t(n));
    // Parsed once, before any file is opened; the jobs then share the values and do not change
    // them.
    const std::vector<Value> values = parse_parameters(*op, texts, word);
    const std::vector<std::string> files(cl.positional.begin() + 1 + std::ptrdiff_t(n), cl.positional.end());

    if (!cl.out_dir) {
        if (cl.jobs) throw usage("--jobs is for several INPUTs with --out-dir");
        const std::string& output = files[1];
        // Has to be settled here, since run_job takes the kind from the name without testing for
        // an empty result.
        if (!is_standard(output) && !o.output_kind && !kind_from_name(output)) {
            throw usage("OUTPUT " + output +
                        ": results are written as PNG, BMP, TIFF or WebP; name it .png, .bmp, "
                        ".tiff or .webp, or give --output-format");
        }
        if (is_standard(output) && isatty(STDOUT_FILENO) == 1) {
            throw usage("OUTPUT -: standard output is a terminal; send it to a file or a pipe");
        }
        const std::string input_name = is_standard(files[0]) ? kStandardName : files[0];
        const std::string output_name = is_standard(output) ? "standard output" : output;
        // A single OUTPUT goes through run_jobs as a list of one with batch off, so failures are
        // reported the same way in both forms.
        return run_jobs(word, *op, values, {{files[0], output}}, o, false, input_name + " into " + output_name);
    }
    const std::string& dir = *cl.out_dir;
    if (dir.empty()) throw usage("--out-dir: the folder name is empty");
    std::vector<Job> jobs;
    // Maps each output path to the input that claimed it, so in/a.png and other/a.png are refused
    // by name before either result overwrites the other.
    std::map<std::string, std::string> claimed;
    for (const auto& in : files) {
        if (is_standard(in)) throw usage("--out-dir names its results after their INPUTs, so - cannot be one");
        const std::string out = output_in(dir, in, o.output_kind);
        const auto [it, fresh] = claimed.emplace(out, in);
        if (!fresh) throw usage(it->second + " and " + in + " would both write " + out);
        jobs.push_back({in, out});
    }
    std::error_code ec;
    // Left until the whole list has passed, so a refused command makes no folder. A folder that
    // already exists is not an error.
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Failure(kExitFile, dir + ": " + ec.message());
    const std::string summary = std::to_string(jobs.size()) + (jobs.size() == 1 ? " file" : " files") + " into " + dir;
    return run_jobs(word, *op, values, jobs, o, true, summary);
}

}  // namespace

// Gives the values in the order of op.parameters, which is the order the library call takes. There
// must be no more texts than parameters; run_command has counted them. An empty `name` puts the
// export word in the messages.
std::vector<Value> parse_parameters(const Operation& op, const std::vector<std::string>& texts,
                                    const std::string& name) {
    std::vector<Value> values(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const Parameter& p = op.parameters[i];
        std::string why;
        // The type decides which member of Value is set, and the called operation has to read that
        // same one.
        if (p.type == Type::Int32) {
            const auto v = parse_int32(texts[i], why);
            if (v) values[i].i = *v;
        } else {
            const auto v = parse_float(texts[i], why);
            if (v) values[i].f = *v;
        }
        // `why` is new for each parameter and decides the outcome: text in it means the parse
        // failed, and it completes the message.
        if (!why.empty()) throw usage((name.empty() ? op.word : name) + ": " + p.name + " '" + texts[i] + "' " + why);
    }
    return values;
}

namespace {

// Makes new records for each call from the pictures' present buffers. A null target is handed on
// as null, which is how the operations that work in place are called. A result other than 0
// becomes a Failure naming the function.
void call(const Operation& op, const std::vector<Value>& values, Picture& source, Picture* target) {
    const BufferInfo source_record = source.record();
    BufferInfo target_record{};
    if (target) target_record = target->record();
    const int32_t result = op.call(&source_record, values.data(), target ? &target_record : nullptr);
    if (result != 0)
        throw Failure(kExitFile, "qk_image_" + std::string(op.word) + " returned " + std::to_string(result));
}

}  // namespace

// Takes the picture by value: an operation in place changes this copy and returns it, while a
// resizing one fills a new picture. Callers move theirs in or pass a temporary to spare the copy.
Picture apply(const Operation& op, const std::vector<Value>& values, Picture picture, AlphaMode alpha,
              int64_t max_pixels) {
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    if (!op.resizes) {
        // In place. Alpha in byte 3 goes aside for the call unless the library is to have it.
        Bytes fourth;
        // At other depths byte 3 is not part of the pixel, so there is nothing in the buffer to
        // protect.
        if (picture.bits == 32 && alpha == AlphaMode::Keep) {
            fourth = Bytes(pixels);
            const uint8_t* p = picture.pixels.data() + 3;
            for (size_t i = 0; i < pixels; ++i, p += 4) fourth.data()[i] = *p;
        }
        call(op, values, picture, nullptr);
        // An empty buffer means that nothing was set aside. Otherwise the old bytes go back over
        // whatever the call left in byte 3.
        if (fourth.size() != 0) {
            uint8_t* p = picture.pixels.data() + 3;
            for (size_t i = 0; i < pixels; ++i, p += 4) *p = fourth.data()[i];
        }
        return picture;
    }

    // NewWidth and NewHeight give the result's size; 0 or less keeps the picture's.
    const int64_t width = values[2].i > 0 ? values[2].i : picture.width;
    // Positions 2 and 3 are fixed here, so a resizing operation has to keep the new width and
    // height at those places in its list.
    const int64_t height = values[3].i > 0 ? values[3].i : picture.height;
    // Checked before the result is allocated, because the size comes from the parameters: a small
    // picture can ask for a huge result. That is why it counts as a usage error.
    const std::string problem = size_problem(width, height, max_pixels);
    if (!problem.empty()) throw usage(std::string(op.word) + ": a result of " + problem);
    Picture result = blank_picture(picture.bits, int32_t(width), int32_t(height), picture.alpha);
    // blank_picture is not told these three, so they are copied by hand; without them the writers
    // would lose the row order, the 5-6-5 form and the grey mark.
    result.top_down = picture.top_down;
    result.rgb565 = picture.rgb565;
    result.grey = picture.grey;
    call(op, values, picture, &result);
    // With 32 bits, alpha is byte 3 and has moved with its pixel in the call above. At other
    // depths it lies in alpha_plane, which that call does not see.
    if (picture.alpha && picture.bits != 32) {
        // Alpha beside a 16- or 24-bit buffer: scaled the same way as 16-bit words of its
        // own, with the diagnostic messages shown once, for the picture.
        Picture source = blank_picture(16, picture.width, picture.height, false);
        Picture target = blank_picture(16, result.width, result.height, false);
        // Each alpha byte becomes the low byte of a 16-bit word. Scaling by nearest neighbours
        // copies words without mixing them, so the byte comes out as it went in. The index runs on
        // across rows, which needs buffers without padding between them.
        for (size_t i = 0; i < pixels; ++i) source.pixels.data()[2 * i] = picture.alpha_plane.data()[i];
        std::vector<Value> quiet = values;
        for (size_t i = 0; i < op.parameters.size(); ++i) {
            // The parameter is found by name, as its position is not fixed here; the other values
            // stay, so both calls pick the same source pixels.
            if (std::strcmp(op.parameters[i].name, "Debug") == 0) quiet[i].i = 0;
        }
        call(op, quiet, source, &target);
        const size_t count = size_t(result.width) * size_t(result.height);
        // The low bytes of the scaled words are the result's alpha, one for each pixel of the new
        // size.
        for (size_t i = 0; i < count; ++i) result.alpha_plane.data()[i] = target.pixels.data()[2 * i];
    }
    return result;
}

// The outer boundary of the tool: a Failure becomes a line on stderr and its own exit code.
// Failures inside a job do not get this far, as run_jobs has reported them and returns their
// status.
int run(const std::vector<std::string>& args) {
    // Past the file size limit a write fails and is cleaned up like any failed write,
    // rather than the signal ending the program with its temporary left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return run_command(args);
    } catch (const Failure& f) {
        std::fprintf(stderr, "qkimage: %s\n", f.what());
        return f.exit_code();
    } catch (const std::bad_alloc&) {
        // A fixed text, so that reporting the lack of memory does not have to build a string
        // first.
        std::fprintf(stderr, "qkimage: out of memory\n");
        return kExitFile;
    }
}

}  // namespace qktool

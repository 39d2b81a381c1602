/*
 * Turns a command line into one library operation on one or more picture files, or hands it to the
 * demo. run is the outermost layer and makes a message and an exit code of what is thrown;
 * run_command splits the arguments, checks the options, finds the operation and builds the jobs,
 * which run_jobs opens, reads, applies and encodes one by one. apply is the step that calls the
 * library, and it decides where alpha lives during that call. For operations on files, parameters
 * and output names are settled before a folder is made or a file opened. The thread setting must
 * be in the environment before the library's first call.
 */
#include "cli.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "demo.h"
#include "image_io.h"
#include "numbers.h"
#include "output_file.h"

namespace qktool {

namespace {

// Returned, not thrown, so that a call site reads throw usage(...) and the jump is plain there.
// The Failure carries the exit code for a bad command line, which run passes on.
Failure usage(const std::string& message) { return Failure(kExitUsage, message); }

std::string parameter_names(const Operation& op) {
    std::string names;
    for (const auto& p : op.parameters) {
        if (!names.empty()) names += ' ';
        names += p.name;
    }
    return names;
}

// The caller picks the stream: standard output when help was asked for, standard error when no
// operation was given.
void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: qkimage [OPTIONS] OP [PARAMS...] INPUT OUTPUT\n"
                 "       qkimage [OPTIONS] --out-dir DIR OP [PARAMS...] INPUT...\n"
                 "       qkimage demo [DIR] [--input FILE] [OPTIONS]\n"
                 "       qkimage OP --help\n");
}

void print_help() {
    print_usage(stdout);
    std::printf(
        "\nApplies one qkimage operation (the function qk_image_OP) to picture files.\n"
        "INPUT is PNG, JPEG or BMP; OUTPUT is written as PNG or BMP, by its extension.\n\n"
        "  --format 16|24|32  the library's pixel format for the call: 16 is 5-5-5\n"
        "                     (Format 1), 24 is b, g, r, 32 adds the fourth byte. Default:\n"
        "                     a BMP file's own depth; for PNG and JPEG 24, or 32 when the\n"
        "                     picture has alpha. Into 16 bits each channel keeps its top 5\n"
        "                     bits; out of them each widens back by bit replication.\n"
        "  --alpha keep       (default) the picture's alpha comes out as it went in, in\n"
        "                     every format; scaling moves it with its pixels.\n"
        "  --alpha library    alpha goes to the library as byte 3 of a 32-bit pixel, and\n"
        "                     the result's byte 3 is the result's alpha (not inverts it).\n"
        "  --max-pixels N     refuse pictures of more than N pixels, as a file's header\n"
        "                     declares them (default 268435456, that is 2^28)\n"
        "  --force            replace an existing OUTPUT even if you may not write it\n"
        "  --progress         on a terminal, a line with the files done and the current one\n"
        "  --out-dir DIR      several INPUTs; each result goes to DIR/<name>.png, or\n"
        "                     DIR/<name>.bmp for a .bmp INPUT\n"
        "  demo [DIR]         writes every operation's result on a built-in test card (or\n"
        "                     --input FILE) and an index.html gallery into DIR\n"
        "                     (default ./qkimage-demo)\n\n"
        "A BMP OUTPUT has the buffer's depth, 16 bits as 5-5-5 words (5-6-5 when INPUT\n"
        "was), rows stored as INPUT stored them (else bottom-up); of its depths only 32\n"
        "carries alpha.\n\n"
        "OUTPUT is written to a hidden temporary file beside it, .NAME.qkimage-XXXXXX,\n"
        "which is synced and renamed over OUTPUT: an existing OUTPUT is replaced whole or\n"
        "not at all. Through a symlink, its target is replaced. The new file keeps the old\n"
        "one's permissions (and owner and group, where allowed), but it is a new file:\n"
        "other hard links to the old one keep the old picture. A temporary left behind by\n"
        "a killed run is removed by the next run that writes the same OUTPUT.\n\n"
        "Operations (qkimage OP --help names the parameters):\n");
    // The list comes from the library's own table, so an operation added there shows up here
    // without a change to the text above.
    for (const auto& op : operations()) {
        std::printf("  %-13s %s\n", op.word, op.parameters.empty() ? "(no parameters)" : parameter_names(op).c_str());
    }
    std::printf("\nExit status: 0 done, 1 a file could not be read or written, 2 bad command line.\n");
}

void print_operation_help(const Operation& op) {
    std::printf("usage: qkimage [OPTIONS] %s%s%s INPUT OUTPUT\n\n%s: %s\n", op.word, op.parameters.empty() ? "" : " ",
                parameter_names(op).c_str(), op.word, op.summary);
    if (op.parameters.empty()) {
        std::printf("\nNo parameters.\n");
    } else {
        std::printf("\nParameters, in the order of qk_image_%s's arguments:\n", op.word);
        for (const auto& p : op.parameters) {
            std::printf("  %-15s %-8s %s\n", p.name, p.type == Type::Int32 ? "integer" : "float", p.meaning);
        }
    }
    // op.demo is the same parameter text that run_demo uses, so the example is a call the demo
    // really makes. An empty one prints no example line.
    if (op.demo[0] != '\0') std::printf("\nExample: qkimage %s %s in.png out.png\n", op.word, op.demo);
}

// The raw result of split: option values are still text, not yet checked for range or for fitting
// together. options_of, use_threads and run_command do that.
struct CommandLine {
    std::vector<std::string> positional;
    // An unset optional means the option was not given, which differs from an empty value:
    // --out-dir= is set, and run_command refuses it by name instead of falling back to the INPUT
    // OUTPUT form.
    std::optional<std::string> format, out_dir, input, alpha, max_pixels, threads;
    bool force = false, progress = false, help = false;
};

// The library reads QKIMAGE_THREADS at its first call, so the setting goes there before any.
void use_threads(const std::string& text) {
    std::string why;
    const auto count = parse_int32(text, why);
    // The word auto is no integer, so it is tested apart from the count; *count is read only once
    // count is known to hold a value.
    if (text != "auto" && (!count || *count < 1 || *count > 64))
        throw usage("--threads must be a count from 1 to 64 or auto, not '" + text + "'");
    setenv("QKIMAGE_THREADS", text.c_str(), 1);
}

// One pass from left to right. Options may stand before, between or after the positional
// arguments, and when one is repeated the last value wins.
CommandLine split(const std::vector<std::string>& args) {
    CommandLine cl;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Positional are: everything after --, a lone -, and whatever starts with a single dash
        // other than -h. So -5 and -0.5 get through as parameters, while --5 is looked up as an
        // option and refused.
        if (!options || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
            cl.positional.push_back(a);  // negative numbers included
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        const size_t eq = a.find('=');
        // Without a = eq is npos and substr gives the whole argument. For --format=16 the name is
        // --format, and the 16 is cut out further down.
        const std::string name = a.substr(0, eq);
        bool* flag = name == "--help" || name == "-h" ? &cl.help
                     : name == "--force"              ? &cl.force
                     : name == "--progress"           ? &cl.progress
                                                      : nullptr;
        if (flag) {
            if (eq != std::string::npos) throw usage(name + " takes no value");
            *flag = true;
            continue;
        }
        std::optional<std::string>* slot = name == "--format"       ? &cl.format
                                           : name == "--out-dir"    ? &cl.out_dir
                                           : name == "--input"      ? &cl.input
                                           : name == "--alpha"      ? &cl.alpha
                                           : name == "--max-pixels" ? &cl.max_pixels
                                           : name == "--threads"    ? &cl.threads
                                                                    : nullptr;
        if (!slot) throw usage("unknown option " + name);
        // The = form goes first, so --out-dir=x leaves the next argument alone. Otherwise the next
        // argument is the value, and ++i keeps the loop from reading it a second time.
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

struct Options {
    // 0 means that no --format was given; it is passed on as it is, and the depth then follows
    // from the picture.
    int bits = 0;
    AlphaMode alpha = AlphaMode::Keep;
    int64_t max_pixels = kDefaultMaxPixels;
    bool force = false;
    bool progress = false;
};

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
        // Only an explicit 16 or 24 is refused: without --format bits is still 0 here, as no
        // picture has been read. The test reads o.bits, so --format has to be handled before
        // --alpha.
        if (o.alpha == AlphaMode::Library && o.bits != 0 && o.bits != 32) {
            throw usage("--alpha library hands alpha over as byte 3, which only --format 32 has");
        }
    }
    if (cl.max_pixels) {
        const auto n = parse_int64(*cl.max_pixels, why);
        if (!n || *n < 1) throw usage("--max-pixels must be a whole number of pixels, 1 or more, not '" + *cl.max_pixels + "'");
        o.max_pixels = *n;
    }
    o.force = cl.force;
    o.progress = cl.progress;
    return o;
}

// Where an input's result goes with --out-dir: DIR/<the input's name>.png, or .bmp for a
// BMP input.
std::string output_in(const std::string& dir, const std::string& input) {
    const char* extension = kind_from_name(input) == FileKind::Bmp ? ".bmp" : ".png";
    // stem drops the folder and the last extension only: with DIR out, photos/cat.jpg gives
    // out/cat.png, a.b.jpg gives out/a.b.png and scan.bmp gives out/scan.bmp. Inputs from
    // different folders can therefore meet in one name, which run_command checks for.
    return (std::filesystem::path(dir) / std::filesystem::path(input).stem()).string() + extension;
}

struct Job {
    std::string input, output;
};

// Reads, applies and writes each job; a failing one is reported by name and the others go
// on. The output is opened first, so a file that may not be replaced costs no reading.
int run_jobs(const Operation& op, const std::vector<Value>& values, const std::vector<Job>& jobs, const Options& o,
             bool batch, const std::string& summary) {
    // The progress line rewrites itself with escape codes, which would only litter a log, so it
    // needs a terminal on standard error as well as the option.
    const bool progress = o.progress && isatty(STDERR_FILENO) == 1;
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
            names[folder].push_back(name);
        }
        // This comes before the first OutputFile of the run is opened, so the sweep cannot meet a
        // temporary that the run itself is still writing.
        for (const auto& [folder, in_folder] : names) remove_stale_temporaries(folder, in_folder);
    }
    int status = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        if (progress) {
            std::fprintf(stderr, "\r\033[Kqkimage %s: %zu/%zu %s", op.word, i + 1, jobs.size(), job.input.c_str());
            std::fflush(stderr);
        }
        std::string failure;
        int code = 0;
        try {
            // The last argument is false in a batch, where the sweep above has already looked for
            // stale temporaries. The object lives inside the try block, so it is gone again before
            // a failure is reported.
            OutputFile out(job.output, o.force, !batch);
            ReadOptions read;
            read.bits = o.bits;
            read.max_pixels = o.max_pixels;
            const Picture result = apply(op, values, read_picture(job.input, read), o.alpha, o.max_pixels);
            encode_picture(out.stream(), result, *kind_from_name(job.output), job.output);
            // Last on purpose: a failure in reading, applying or encoding jumps past it, so the
            // result is committed only when it is complete.
            out.commit();
        } catch (const Failure& f) {
            failure = f.what();
            code = f.exit_code();
        } catch (const std::bad_alloc&) {
            // Running out of memory counts as a failure of this one file. The pictures of the job
            // are destroyed by the time this runs, so the next job starts with their memory
            // released.
            failure = job.input + ": out of memory";
            code = kExitFile;
        }
        if (code != 0) {
            // The escape codes clear the progress line first, or the message would be glued to its
            // end.
            std::fprintf(stderr, "%sqkimage: %s\n", progress ? "\r\033[K" : "", failure.c_str());
            // The first failure sets the exit code and later ones leave it: a job that fails with
            // 2 followed by one that fails with 1 gives 2.
            if (status == 0) status = code;
        }
    }
    if (progress) std::fprintf(stderr, "\r\033[Kqkimage %s: %s\n", op.word, summary.c_str());
    return status;
}

int run_command(const std::vector<std::string>& args) {
    const CommandLine cl = split(args);
    // Options are checked ahead of any help, so --format 8 --help ends in a usage error and not in
    // the help text.
    const Options o = options_of(cl);
    if (cl.threads) use_threads(*cl.threads);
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
            std::printf("usage: qkimage demo [DIR] [--input FILE] [--format 16|24|32] [--alpha keep|library]\n"
                        "                    [--max-pixels N] [--force] [--threads N]\n\n"
                        "Writes each operation's result, with parameters that show what it does, as PNG\n"
                        "files into DIR (default ./qkimage-demo), with index.html showing each next to\n"
                        "the original and the command that makes it, and contact-sheet.png with all of\n"
                        "them. The original is a built-in test card, or the picture FILE.\n");
            return 0;
        }
        // Options that mean nothing to the demo are refused, so that a user does not believe they
        // took effect.
        if (cl.out_dir) throw usage("demo takes DIR, not --out-dir");
        if (cl.progress) throw usage("--progress is for operations on files, not demo");
        if (cl.positional.size() > 2) throw usage("demo takes one DIR, got " + std::to_string(cl.positional.size() - 1));
        DemoOptions demo;
        if (cl.positional.size() == 2) demo.dir = cl.positional[1];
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
    const Operation* op = find_operation(word);
    if (!op) throw usage("unknown operation '" + word + "' (qkimage --help lists them)");
    if (cl.help) {
        print_operation_help(*op);
        return 0;
    }
    const size_t n = op->parameters.size();
    const size_t given = cl.positional.size() - 1;
    // given counts everything after the operation word. With n = 2, the INPUT OUTPUT form needs
    // exactly 4, and --out-dir needs 3 or more, as at least one INPUT must follow the parameters.
    // The slices below rely on this.
    const bool counts_fit = cl.out_dir ? given >= n + 1 : given == n + 2;
    if (!counts_fit) {
        const std::string wanted = n == 0 ? "no parameters" : std::to_string(n) + " parameter" + (n == 1 ? "" : "s") +
                                                                  " (" + parameter_names(*op) + ")";
        throw usage(std::string(op->word) + " takes " + wanted + ", then " +
                    (cl.out_dir ? "one or more INPUTs" : "INPUT OUTPUT") + "; got " + std::to_string(given) +
                    " argument" + (given == 1 ? "" : "s"));
    }
    // positional[0] is the operation, the next n are its parameters and the rest are files. With n
    // = 2, texts takes positions 1 and 2 and files starts at 3.
    const std::vector<std::string> texts(cl.positional.begin() + 1, cl.positional.begin() + 1 + std::ptrdiff_t(n));
    const std::vector<Value> values = parse_parameters(*op, texts);
    const std::vector<std::string> files(cl.positional.begin() + 1 + std::ptrdiff_t(n), cl.positional.end());

    if (!cl.out_dir) {
        const std::string& output = files[1];
        if (!kind_from_name(output)) throw usage("OUTPUT " + output + ": results are written as PNG or BMP; name it .png or .bmp");
        return run_jobs(*op, values, {{files[0], output}}, o, false, files[0] + " into " + output);
    }
    const std::string& dir = *cl.out_dir;
    if (dir.empty()) throw usage("--out-dir: the folder name is empty");
    std::vector<Job> jobs;
    std::map<std::string, std::string> claimed;
    for (const auto& in : files) {
        const std::string out = output_in(dir, in);
        // emplace leaves an existing entry alone and returns it, so it->second is the earlier
        // input. a.png and a.jpg both lead to DIR/a.png and stop the run here, before one result
        // could replace the other; a.bmp beside them would not clash.
        const auto [it, fresh] = claimed.emplace(out, in);
        if (!fresh) throw usage(it->second + " and " + in + " would both write " + out);
        jobs.push_back({in, out});
    }
    // The folder is made only once the names are known not to clash. One that already exists is no
    // error, and passing ec makes a failure come back as a value, so that the message can name
    // dir.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Failure(kExitFile, dir + ": " + ec.message());
    const std::string summary = std::to_string(jobs.size()) + (jobs.size() == 1 ? " file" : " files") + " into " + dir;
    return run_jobs(*op, values, jobs, o, true, summary);
}

}  // namespace

// Gives one value per text, in the order of the operation's parameters. There must not be more
// texts than parameters, since op.parameters[i] is not checked; too few would also go unnoticed
// here, and the library call gets only a pointer without a count. run_command passes exactly as
// many as there are parameters.
std::vector<Value> parse_parameters(const Operation& op, const std::vector<std::string>& texts) {
    std::vector<Value> values(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const Parameter& p = op.parameters[i];
        std::string why;
        if (p.type == Type::Int32) {
            const auto v = parse_int32(texts[i], why);
            if (v) values[i].i = *v;
        } else {
            const auto v = parse_float(texts[i], why);
            if (v) values[i].f = *v;
        }
        // An empty why is the sign of success: it is fresh for each text, and the parsers fill it
        // when they refuse one.
        if (!why.empty()) throw usage(std::string(op.word) + ": " + p.name + " '" + texts[i] + "' " + why);
    }
    return values;
}

namespace {

// Without a target the library gets a null second record and works on the source's own pixels,
// which is why source is not const. A result other than 0 becomes a Failure with the exit code for
// files.
void call(const Operation& op, const std::vector<Value>& values, Picture& source, Picture* target) {
    const BufferInfo source_record = source.record();
    BufferInfo target_record{};
    if (target) target_record = target->record();
    const int32_t result = op.call(&source_record, values.data(), target ? &target_record : nullptr);
    if (result != 0) throw Failure(kExitFile, "qk_image_" + std::string(op.word) + " returned " + std::to_string(result));
}

}  // namespace

Picture apply(const Operation& op, const std::vector<Value>& values, Picture picture, AlphaMode alpha,
              int64_t max_pixels) {
    // Widened before multiplying: 65536 by 65536 is 2^32, which a 32-bit product could not hold.
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    if (!op.resizes) {
        // In place. Alpha in byte 3 goes aside for the call unless the library is to have it.
        Bytes fourth;
        // Only a 32-bit buffer has alpha among its pixels; at 16 and 24 bits it lies in a plane of
        // its own, so nothing needs saving. With AlphaMode::Library fourth stays empty, and what
        // the call leaves in byte 3 stands.
        if (picture.bits == 32 && alpha == AlphaMode::Keep) {
            fourth = Bytes(pixels);
            const uint8_t* p = picture.pixels.data() + 3;
            for (size_t i = 0; i < pixels; ++i, p += 4) fourth.data()[i] = *p;
        }
        call(op, values, picture, nullptr);
        if (fourth.size() != 0) {
            uint8_t* p = picture.pixels.data() + 3;
            for (size_t i = 0; i < pixels; ++i, p += 4) *p = fourth.data()[i];
        }
        return picture;
    }

    // NewWidth and NewHeight give the result's size; 0 or less keeps the picture's.
    const int64_t width = values[2].i > 0 ? values[2].i : picture.width;
    // Each side is settled alone, with no regard to proportions: a 100x50 picture with NewWidth
    // 200 and NewHeight 0 becomes 200x50. The fixed indices 2 and 3 mean that an operation marked
    // resizes must have these as its third and fourth parameters.
    const int64_t height = values[3].i > 0 ? values[3].i : picture.height;
    // Has to come before blank_picture, which would otherwise try to allocate whatever size the
    // parameters ask for.
    const std::string problem = size_problem(width, height, max_pixels);
    if (!problem.empty()) throw usage(std::string(op.word) + ": a result of " + problem);
    Picture result = blank_picture(picture.bits, int32_t(width), int32_t(height), picture.alpha);
    // The result is a new picture, so what the BMP writer needs to know of the input's row order
    // and 16-bit layout is carried over by hand. In place this is not needed.
    result.top_down = picture.top_down;
    result.rgb565 = picture.rgb565;
    call(op, values, picture, &result);
    if (picture.alpha && picture.bits != 32) {
        // Alpha beside a 16- or 24-bit buffer: scaled the same way as 16-bit words of its
        // own, with the diagnostic messages shown once, for the picture.
        Picture source = blank_picture(16, picture.width, picture.height, false);
        Picture target = blank_picture(16, result.width, result.height, false);
        // Each alpha value goes into the first byte of its two-byte pixel and is read back from
        // the same byte after the call. Counting i straight across the rows relies on buffers
        // without padding between rows.
        for (size_t i = 0; i < pixels; ++i) source.pixels.data()[2 * i] = picture.alpha_plane.data()[i];
        // A copy, because values is shared by all jobs of a batch: clearing Debug in the original
        // would silence the files that follow too.
        std::vector<Value> quiet = values;
        for (size_t i = 0; i < op.parameters.size(); ++i) {
            if (std::strcmp(op.parameters[i].name, "Debug") == 0) quiet[i].i = 0;
        }
        call(op, quiet, source, &target);
        const size_t count = size_t(result.width) * size_t(result.height);
        for (size_t i = 0; i < count; ++i) result.alpha_plane.data()[i] = target.pixels.data()[2 * i];
    }
    return result;
}

// The last stop for errors raised outside a job, such as a bad option, a folder that cannot be
// made or a demo that fails. Failures inside run_jobs are caught there and come back as its return
// value.
int run(const std::vector<std::string>& args) {
    try {
        return run_command(args);
    } catch (const Failure& f) {
        std::fprintf(stderr, "qkimage: %s\n", f.what());
        return f.exit_code();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "qkimage: out of memory\n");
        return kExitFile;
    }
}

}  // namespace qktool

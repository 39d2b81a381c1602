#include "cli.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "demo.h"
#include "image_io.h"
#include "numbers.h"
#include "pixels.h"

namespace qktool {

namespace {

Failure usage(const std::string& message) { return Failure(kExitUsage, message); }

std::string parameter_names(const Operation& op) {
    std::string names;
    for (const auto& p : op.parameters) {
        if (!names.empty()) names += ' ';
        names += p.name;
    }
    return names;
}

void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: qkimage [--format 16|24|32] [--threads N] OP [PARAMS...] INPUT OUTPUT\n"
                 "       qkimage [--format 16|24|32] [--threads N] --out-dir DIR OP [PARAMS...] INPUT...\n"
                 "       qkimage demo [DIR] [--input FILE] [--format 16|24|32] [--threads N]\n"
                 "       qkimage OP --help\n");
}

void print_help() {
    print_usage(stdout);
    std::printf(
        "\nApplies one qkimage operation (the function qk_image_OP) to a picture file.\n"
        "INPUT is PNG or JPEG; OUTPUT is written as PNG, through a temporary file, so an\n"
        "existing OUTPUT is replaced whole or not at all.\n\n"
        "  --format 16|24|32  pixel format the picture is converted to for the call: 16 is\n"
        "                     5-5-5 (each channel's top 5 bits, widened back by bit\n"
        "                     replication), 24 is b, g, r, 32 adds the alpha byte. Default:\n"
        "                     24, or 32 when the picture has alpha. Only 32 keeps alpha.\n"
        "  --threads N        threads each call may use on large pictures: a count up to 64,\n"
        "                     or auto for every processor; the result is the same. Default:\n"
        "                     QKIMAGE_THREADS from the environment, else 1\n"
        "  --out-dir DIR      several INPUTs; each result goes to DIR/<name>.png\n"
        "  demo [DIR]         writes every operation's result on a built-in test card (or\n"
        "                     --input FILE) and an index.html gallery into DIR\n"
        "                     (default ./qkimage-demo)\n\n"
        "Operations (qkimage OP --help names the parameters):\n");
    for (const auto& op : operations()) {
        std::printf("  %-13s %s\n", op.word, op.parameters.empty() ? "(no parameters)" : parameter_names(op).c_str());
    }
    std::printf("\nExit status: 0 done, 1 a file could not be read or written, 2 bad command line.\n");
}

void print_operation_help(const Operation& op) {
    std::printf("usage: qkimage [--format 16|24|32] [--threads N] %s%s%s INPUT OUTPUT\n\n%s: %s\n", op.word,
                op.parameters.empty() ? "" : " ", parameter_names(op).c_str(), op.word, op.summary);
    if (op.parameters.empty()) {
        std::printf("\nNo parameters.\n");
    } else {
        std::printf("\nParameters, in the order of qk_image_%s's arguments:\n", op.word);
        for (const auto& p : op.parameters) {
            std::printf("  %-15s %-8s %s\n", p.name, p.type == Type::Int32 ? "integer" : "float", p.meaning);
        }
    }
    if (op.demo[0] != '\0') std::printf("\nExample: qkimage %s %s in.png out.png\n", op.word, op.demo);
}

int parse_bits(const std::string& text) {
    std::string why;
    const auto bits = parse_int32(text, why);
    if (!bits || (*bits != 16 && *bits != 24 && *bits != 32)) {
        throw usage("--format must be 16, 24 or 32, not '" + text + "'");
    }
    return *bits;
}

bool ends_with_png(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (auto& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

struct CommandLine {
    std::vector<std::string> positional;
    std::optional<std::string> format, out_dir, input, threads;
    bool help = false;
};

// The library reads QKIMAGE_THREADS at its first call, so the setting goes there before any.
void use_threads(const std::string& text) {
    std::string why;
    const auto count = parse_int32(text, why);
    if (text != "auto" && (!count || *count < 1 || *count > 64))
        throw usage("--threads must be a count from 1 to 64 or auto, not '" + text + "'");
    setenv("QKIMAGE_THREADS", text.c_str(), 1);
}

CommandLine split(const std::vector<std::string>& args) {
    CommandLine cl;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options || a.size() < 2 || a[0] != '-' || (a[1] != '-' && a != "-h")) {
            cl.positional.push_back(a);  // negative numbers included
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        if (a == "--help" || a == "-h") {
            cl.help = true;
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        std::optional<std::string>* slot = name == "--format"    ? &cl.format
                                           : name == "--out-dir" ? &cl.out_dir
                                           : name == "--input"   ? &cl.input
                                           : name == "--threads" ? &cl.threads
                                                                 : nullptr;
        if (!slot) throw usage("unknown option " + name);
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

// Where an input's result goes: DIR/<the input's name>.png.
std::string output_in(const std::string& dir, const std::string& input) {
    return (std::filesystem::path(dir) / std::filesystem::path(input).stem()).string() + ".png";
}

int run_batch(const Operation& op, const std::vector<Value>& values, const std::vector<std::string>& inputs,
              const std::string& dir, int bits) {
    std::map<std::string, std::string> claimed;
    for (const auto& in : inputs) {
        const std::string out = output_in(dir, in);
        const auto [it, fresh] = claimed.emplace(out, in);
        if (!fresh) throw usage(it->second + " and " + in + " would both write " + out);
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw Failure(kExitFile, dir + ": " + ec.message());

    const bool progress = isatty(STDERR_FILENO) == 1;
    int status = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (progress) {
            std::fprintf(stderr, "\r\033[Kqkimage %s: %zu/%zu %s", op.word, i + 1, inputs.size(), inputs[i].c_str());
            std::fflush(stderr);
        }
        try {
            write_png(output_in(dir, inputs[i]), apply(op, values, read_image(inputs[i]), bits));
        } catch (const Failure& f) {
            std::fprintf(stderr, "%sqkimage: %s\n", progress ? "\r\033[K" : "", f.what());
            if (status == 0) status = f.exit_code();
        }
    }
    if (progress) {
        std::fprintf(stderr, "\r\033[Kqkimage %s: %zu files into %s\n", op.word, inputs.size(), dir.c_str());
    }
    return status;
}

int run_command(const std::vector<std::string>& args) {
    const CommandLine cl = split(args);
    const int bits = cl.format ? parse_bits(*cl.format) : 0;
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
            std::printf("usage: qkimage demo [DIR] [--input FILE] [--format 16|24|32] [--threads N]\n\n"
                        "Writes each operation's result, with parameters that show what it does, as PNG\n"
                        "files into DIR (default ./qkimage-demo), with index.html showing each next to\n"
                        "the original and the command that makes it, and contact-sheet.png with all of\n"
                        "them. The original is a built-in test card, or the picture FILE.\n");
            return 0;
        }
        if (cl.out_dir) throw usage("demo takes DIR, not --out-dir");
        if (cl.positional.size() > 2) throw usage("demo takes one DIR, got " + std::to_string(cl.positional.size() - 1));
        DemoOptions demo;
        if (cl.positional.size() == 2) demo.dir = cl.positional[1];
        if (cl.input) demo.input = *cl.input;
        demo.bits = bits;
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
    const bool counts_fit = cl.out_dir ? given >= n + 1 : given == n + 2;
    if (!counts_fit) {
        const std::string wanted = n == 0 ? "no parameters" : std::to_string(n) + " parameter" + (n == 1 ? "" : "s") +
                                                                  " (" + parameter_names(*op) + ")";
        throw usage(std::string(op->word) + " takes " + wanted + ", then " +
                    (cl.out_dir ? "one or more INPUTs" : "INPUT OUTPUT") + "; got " + std::to_string(given) +
                    " argument" + (given == 1 ? "" : "s"));
    }
    const std::vector<std::string> texts(cl.positional.begin() + 1, cl.positional.begin() + 1 + std::ptrdiff_t(n));
    const std::vector<Value> values = parse_parameters(*op, texts);
    const std::vector<std::string> files(cl.positional.begin() + 1 + std::ptrdiff_t(n), cl.positional.end());
    if (cl.out_dir) return run_batch(*op, values, files, *cl.out_dir, bits);

    const std::string& output = files[1];
    if (!ends_with_png(output)) throw usage("OUTPUT " + output + ": results are written as PNG; name it .png");
    write_png(output, apply(*op, values, read_image(files[0]), bits));
    return 0;
}

}  // namespace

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
        if (!why.empty()) throw usage(std::string(op.word) + ": " + p.name + " '" + texts[i] + "' " + why);
    }
    return values;
}

int default_bits(const Image& image) { return image.alpha ? 32 : 24; }

Image apply(const Operation& op, const std::vector<Value>& values, const Image& input, int bits) {
    if (bits == 0) bits = default_bits(input);
    PixelBuffer source = to_buffer(input, bits);
    PixelBuffer target = source;
    if (op.resizes) {
        // NewWidth and NewHeight give the result's size; 0 or less keeps the picture's.
        const int64_t width = values[2].i > 0 ? values[2].i : input.width;
        const int64_t height = values[3].i > 0 ? values[3].i : input.height;
        if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
            throw usage(std::string(op.word) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is too large a result");
        }
        target = blank_buffer(bits, int32_t(width), int32_t(height));
    }
    const BufferInfo source_record = source.record();
    const BufferInfo target_record = target.record();
    const int32_t result = op.call(&source_record, values.data(), &target_record);
    if (result != 0) throw Failure(kExitFile, "qk_image_" + std::string(op.word) + " returned " + std::to_string(result));
    return to_image(target, input.alpha);
}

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

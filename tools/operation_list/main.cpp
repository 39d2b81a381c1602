// Prints the list of operations (exports/operations.h) as JSON, for what is made from it
// outside C++: the Python package's table and the declarations for other languages.
//   build/linux/bin/qkimage-operation-list > FILE
#include <cstdio>
#include <string>

#include "exports/operations.h"

namespace {

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + "\"";
}

}  // namespace

int main() {
    std::printf("[\n");
    const auto& list = qk::operations();
    for (size_t i = 0; i < list.size(); ++i) {
        const qk::Operation& op = list[i];
        std::printf("  {\"word\": %s, \"ordinal\": %d, \"english\": %s, \"summary\": %s, \"demo\": %s,\n",
                    quoted(op.word).c_str(), op.ordinal, quoted(op.english).c_str(), quoted(op.summary).c_str(),
                    quoted(op.demo).c_str());
        // where the destination stands among the arguments after the source
        const size_t destination = op.resizes ? 4 : op.parameters.size();
        std::printf("   \"destination_after\": %zu, \"parameters\": [", destination);
        for (size_t k = 0; k < op.parameters.size(); ++k) {
            const qk::Parameter& p = op.parameters[k];
            std::printf("%s\n     {\"name\": %s, \"type\": \"%s\", \"english\": %s, \"meaning\": %s}", k ? "," : "",
                        quoted(p.name).c_str(), p.type == qk::Type::Int32 ? "int32" : "float32",
                        quoted(p.english).c_str(), quoted(p.meaning).c_str());
        }
        std::printf("%s]}%s\n", op.parameters.empty() ? "" : "\n   ", i + 1 < list.size() ? "," : "");
    }
    std::printf("]\n");
    return 0;
}

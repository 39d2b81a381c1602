// qkimage.dll as a host sees it: loaded by name, its exports under plain names at the
// fixed ordinals, and nothing imported but system DLLs.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "exports/operations.h"
#include "support.h"

namespace qktest {
namespace {

// Loads the DLL afresh for each test and inspects it in memory, both through the loader's lookups
// and by walking its PE headers. The module handle doubles as the address where the image is
// mapped, so every offset in the headers becomes a pointer by adding base(). directory() follows
// the DOS header to the NT headers to reach the export or import table. A failed load ends the
// test before its body, yet TearDown still runs, hence its null check.
class Dll : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("qkimage.dll");
        ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    const uint8_t* base() const { return reinterpret_cast<const uint8_t*>(module_); }
    const IMAGE_DATA_DIRECTORY& directory(int entry) const {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base());
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base() + dos->e_lfanew);
        return nt->OptionalHeader.DataDirectory[entry];
    }
    HMODULE module_ = nullptr;
};

TEST_F(Dll, ExportsResolveByNameAndByOrdinal) {
    for (const qk::Operation& op : qk::operations()) {
        const std::string name = std::string("qk_image_") + op.word;
        const FARPROC by_name = GetProcAddress(module_, name.c_str());
        // The ordinal travels in the low word of the name pointer; GetProcAddress takes a pointer
        // with nothing above that word as an ordinal.
        const FARPROC by_ordinal = GetProcAddress(module_, MAKEINTRESOURCEA(op.ordinal));
        EXPECT_NE(by_name, nullptr) << name;
        EXPECT_EQ(by_name, by_ordinal) << name << " @" << op.ordinal;
        // the function reached by ordinal is the one the import library links
        EXPECT_EQ(reinterpret_cast<void*>(op.function), reinterpret_cast<void*>(by_ordinal)) << name;
    }
}

// The export table names exactly the operations, undecorated, each at its ordinal.
TEST_F(Dll, ExportTableHoldsOnlyTheOperations) {
    const auto& dir = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    // Offset 0 means the table is absent; going on would read the DOS header as an export
    // directory.
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base() + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base() + exp->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base() + exp->AddressOfNameOrdinals);
    std::map<std::string, WORD> table;
    // names[i] pairs with ordinals[i], which holds an index counted from Base, not the ordinal
    // itself: with Base 1, index 4 is ordinal 5.
    for (DWORD i = 0; i < exp->NumberOfNames; ++i)
        table[reinterpret_cast<const char*>(base() + names[i])] = static_cast<WORD>(exp->Base + ordinals[i]);
    std::map<std::string, WORD> expected;
    for (const qk::Operation& op : qk::operations())
        expected[std::string("qk_image_") + op.word] = static_cast<WORD>(op.ordinal);
    EXPECT_EQ(table, expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base() + exp->Name)), "qkimage.dll");
}

TEST_F(Dll, ImportsOnlySystemDlls) {
    const std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "comctl32.dll", "msvcrt.dll"};
    const auto& dir = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(dir.VirtualAddress, 0u);
    const auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base() + dir.VirtualAddress);
    int count = 0;
    // The descriptor array carries no length; an entry with a zero Name ends it.
    for (; imp->Name != 0; ++imp, ++count) {
        std::string name = reinterpret_cast<const char*>(base() + imp->Name);
        // DLL names ignore case, so KERNEL32.dll must match the lower-case set.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_TRUE(allowed.count(name)) << "imports " << name;
    }
    // An empty table would otherwise pass without one name checked.
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace qktest

// Where system DLLs come from: the rule against a stand-in loader, and the real loader under Wine.

#include "platform/win32_dll.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

namespace kaldo::win32 {
namespace {

using TLoadCall = std::pair<std::wstring, DWORD>;  // file, flags

// Answers each load with the next of its errors (0: loaded) and records what it was asked.
class TStandInLoader : public TDllLoader {
 public:
  TStandInLoader(std::vector<DWORD> errors, std::wstring systemFolder)
      : errors_(std::move(errors)), systemFolder_(std::move(systemFolder)) {}

  // The answer is picked by the number of calls recorded so far, so the index is taken before this
  // call is added: the first load gets errors_[0].
  HMODULE Load(const wchar_t* file, DWORD flags) override {
    const size_t index = calls.size();
    calls.emplace_back(file, flags);
    // A load beyond the listed errors fails as "not found" and is still recorded, so an unexpected
    // extra attempt shows up in the comparison of calls.
    error_ = index < errors_.size() ? errors_[index] : ERROR_MOD_NOT_FOUND;
    return error_ == 0 ? Loaded() : nullptr;
  }
  DWORD Error() override { return error_; }
  // Keeps the contract of GetSystemDirectoryW: the length without the NUL when it fits, else the
  // size needed with it. With a capacity of 260, a folder of 259 characters is copied and gives
  // 259; one of 260 leaves the buffer untouched and gives 261, which LoadSystemLibrary turns down.
  UINT SystemFolder(wchar_t* buffer, UINT capacity) override {
    if (systemFolder_.empty()) return 0;
    const UINT length = static_cast<UINT>(systemFolder_.size());
    if (length >= capacity) return length + 1;
    systemFolder_.copy(buffer, length);
    // std::wstring::copy writes no terminator.
    buffer[length] = L'\0';
    return length;
  }

  // A made-up handle that is only compared with, so it must be non-null but need not point to a
  // module.
  static HMODULE Loaded() { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10000)); }

  std::vector<TLoadCall> calls;

 private:
  std::vector<DWORD> errors_;
  std::wstring systemFolder_;
  // Set anew by each Load, to 0 on success as well.
  DWORD error_ = 0;
};

TEST(LoadSystemLibrary, SystemFolderOnlyAndTheFullPathOnlyWhereTheFlagIsUnknown) {
  const std::wstring system = L"C:\\Windows\\system32";
  const TLoadCall searchSystem{L"winhttp.dll", LOAD_LIBRARY_SEARCH_SYSTEM32};
  const TLoadCall fullPath{system + L"\\winhttp.dll", LOAD_WITH_ALTERED_SEARCH_PATH};
  const std::wstring longest(MAX_PATH - 1, L'x');  // the longest that fits the buffer of MAX_PATH
  struct Case {
    const char* what;
    std::vector<DWORD> errors;  // of each load in turn; 0: loaded
    std::wstring systemFolder;
    std::vector<TLoadCall> wantCalls;
    bool wantLoaded;
  };
  // Where a row lists one error, wantCalls holds one load: a second attempt, by full path or bare
  // name, would make the recorded calls differ.
  const Case cases[] = {
      {"found in the system folder", {0}, system, {searchSystem}, true},
      {"a system without the flag: the full path", {ERROR_INVALID_PARAMETER, 0}, system, {searchSystem, fullPath},
       true},
      {"a system without the flag, and no such file", {ERROR_INVALID_PARAMETER, ERROR_MOD_NOT_FOUND}, system,
       {searchSystem, fullPath}, false},
      {"not in the system folder", {ERROR_MOD_NOT_FOUND}, system, {searchSystem}, false},
      {"refused", {ERROR_ACCESS_DENIED}, system, {searchSystem}, false},
      {"a damaged file", {ERROR_BAD_EXE_FORMAT}, system, {searchSystem}, false},
      {"a system without the flag and without a system folder", {ERROR_INVALID_PARAMETER}, L"", {searchSystem}, false},
      {"the longest system folder", {ERROR_INVALID_PARAMETER, 0}, longest,
       {searchSystem, {longest + L"\\winhttp.dll", LOAD_WITH_ALTERED_SEARCH_PATH}}, true},
      {"a system folder longer than a path may be", {ERROR_INVALID_PARAMETER}, longest + L"x", {searchSystem}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new loader for each row, because the recorded calls also select the next error.
    TStandInLoader loader(c.errors, c.systemFolder);
    const HMODULE module = LoadSystemLibrary(loader, L"winhttp.dll");
    EXPECT_EQ(module, c.wantLoaded ? TStandInLoader::Loaded() : nullptr);
    EXPECT_EQ(loader.calls, c.wantCalls);
  }
}

// Folds case one character at a time, enough to compare two paths whose spelling may differ only
// in case.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

TEST(LoadSystemLibrary, TheRealLoaderTakesTheSystemFoldersFile) {
  const HMODULE user32 = LoadSystemLibrary(L"user32.dll");
  ASSERT_NE(user32, nullptr);
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  ASSERT_GT(length, 0u);
  wchar_t file[MAX_PATH];
  // The module's own path tells which file the loader really took; a non-null handle alone would
  // not.
  ASSERT_GT(GetModuleFileNameW(user32, file, MAX_PATH), 0u);
  EXPECT_EQ(Lower(file), Lower(std::wstring(folder, length) + L"\\user32.dll"));
  EXPECT_EQ(LoadSystemLibrary(L"kaldo-no-such-library.dll"), nullptr);
}

TEST(DllFunction, LooksUpByNameAndIsNullForWhatIsNotThere) {
  using TGetTickCount = DWORD(WINAPI*)();
  // KERNEL32 is already loaded in every Win32 process, so its handle is looked up without taking a
  // reference that would have to be released.
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto tick = DllFunction<TGetTickCount>(kernel32, "GetTickCount");
  EXPECT_NE(tick, nullptr);
  EXPECT_EQ(DllFunction<TGetTickCount>(kernel32, "KaldoNoSuchFunction"), nullptr);
  // DllFunction tests the module before it calls GetProcAddress, so a failed load can be passed
  // straight in.
  EXPECT_EQ(DllFunction<TGetTickCount>(nullptr, "GetTickCount"), nullptr);
}

}  // namespace
}  // namespace kaldo::win32

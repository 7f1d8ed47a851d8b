#include "config/web_ini_file.h"

#include "config/expansion_recorder.h"
#include "config/load_stream.h"
#include "support/text.h"

namespace kaldo {

TWebIniFile::TWebIniFile(TPlatform& platform, const TSettings& settings, const std::string& exePath,
                         const std::string& fileName, IExpansionRecorder* recorder)
    : TMemIniFile(platform, fileName), FExePath(exePath), FSession(settings), FRecorder(recorder) {
  Load();
}

TWebIniFile::TWebIniFile(TPlatform& platform, const std::string& exePath, const std::string& fileName,
                         TWebIniFile* parent)
    : TMemIniFile(platform, fileName),
      FExePath(exePath),
      FParent(parent),
      FSession(parent->Session().Settings),
      FRecorder(parent->FRecorder) {
  Load();
}

TWebIniFile::~TWebIniFile() {
  FIniIndex.clear();
  while (!FIniStack.empty()) FIniStack.pop_back();  // newest first
  FCurrentIdent.clear();
  FCurrentSection.clear();
}

void TWebIniFile::Load() {
  for (auto it = FIniStack.rbegin(); it != FIniStack.rend(); ++it) it->IniFile->Load();
  // The loader, and with it the loaded bytes, lives only while the text is parsed.
  const size_t fetchesBefore = Session().Fetches.size();
  const std::unique_ptr<ILoadStream> loader = OpenLoadStream(Platform(), FileName(), Session());
  if (FRecorder) {
    const bool isAddress = IsAddress(FileName());
    const auto& fetches = Session().Fetches;
    FRecorder->FileLoaded(FileName(), isAddress, loader->IsFile(), loader->GetStream(),
                          isAddress && fetches.size() > fetchesBefore ? &fetches.back() : nullptr);
  }
  if (const std::string* bytes = loader->GetStream())
    SetText(*bytes);
  else
    Clear();
}

TWebIniFile& TWebIniFile::FindIniFile(const std::string& name) {
  if (SameTextAscii(name, FileName())) {
    if (FRecorder) FRecorder->FileReused(name, /*isCurrentFile=*/true);
    return *this;
  }
  // Every lookup ends at the root, so the root's cache holds every file opened anywhere in the tree.
  if (FParent) return FParent->FindIniFile(name);
  std::string key = AsciiUpper(name);
  if (auto it = FIniIndex.find(key); it != FIniIndex.end()) {
    if (FRecorder) FRecorder->FileReused(name, /*isCurrentFile=*/false);
    return *it->second;
  }
  // A file that cannot be opened throws here, before anything is recorded.
  std::unique_ptr<TWebIniFile> file(new TWebIniFile(Platform(), FExePath, name, this));
  TWebIniFile& result = *file;
  FIniStack.push_back({name, std::move(file)});
  FIniIndex.emplace(std::move(key), &result);
  return result;
}

std::string TWebIniFile::ExeFolder() const {
#ifdef _WIN32
  const size_t cut = FExePath.find_last_of("\\:");
#else
  const size_t cut = FExePath.find_last_of("\\:/");
#endif
  return cut == std::string::npos ? std::string() : FExePath.substr(0, cut + 1);
}

}  // namespace kaldo

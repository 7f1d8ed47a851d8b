#pragma once
// The root of the launcher's polymorphic class family. Owning containers (TaObjectList) free the
// objects they hold through this class, so anything stored in an owning list must derive from it;
// the dynamic value classes (TCustomDynamic and its descendants) do.

namespace kaldo {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

}  // namespace kaldo

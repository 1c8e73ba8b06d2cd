// Shared libraries loaded at run time by path (dlopen here, LoadLibrary on
// Windows), for the imported libraries the program calls but never links.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// A loaded library; it stays loaded while this object lives.
class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;
  // The address of the exported function or variable `name`, or nullptr when
  // the library does not export it.
  virtual void* find_symbol(const std::string& name) const = 0;
  virtual const std::filesystem::path& path() const = 0;
};

// Sets `out` to the function `name` that `library` exports; an error names
// the function when the library does not export it.
template <typename Function>
Status find_function(const DynamicLibrary& library, const std::string& name, Function& out) {
  void* address = library.find_symbol(name);
  if (address == nullptr) return make_error("{} does not export {}", library.path().string(), name);
  out = reinterpret_cast<Function>(address);
  return {};
}

class DynamicLibraryLoader {
 public:
  virtual ~DynamicLibraryLoader() = default;
  // Loads exactly the file at `path`. A relative path is refused: a bare name
  // would be looked up along the system's search path, where another library of
  // that name could stand in for ours.
  virtual Result<std::shared_ptr<DynamicLibrary>> open(const std::filesystem::path& path) = 0;
};

// The file name of the library called `base` on this system: "libtranscribe.so"
// here, "transcribe.dll" on Windows.
std::string shared_library_file_name(std::string_view base);

// The file name of version `version` of the system's library called `base`:
// "libcurl.so.4" here.
std::string system_library_file_name(std::string_view base, std::string_view version);

// The folders a library that ships with the program (ONNX Runtime, the speech
// library) is looked for in, in order: the running executable's folder, then
// the program's resource folder ("resources" in the folder
// InstalledResources finds). One that cannot be found is left out.
std::vector<std::filesystem::path> program_library_folders();

// The first of `folders` that holds the file `file_name`, else
// `development_path` (the copy in the build tree a program run from there
// uses) when it is given and exists. An installed or moved program thus never
// depends on where it was built. The error names every place looked in.
Result<std::filesystem::path> find_program_library(std::string_view file_name,
                                                   const std::vector<std::filesystem::path>& folders,
                                                   const std::filesystem::path& development_path = {});

// The loader of the operating system the program is built for.
std::shared_ptr<DynamicLibraryLoader> system_library_loader();

// A library of the operating system's by its file name (see
// system_library_file_name), found where the system finds the libraries the
// program is linked with: for the ones the program would link but only some
// runs use.
Result<std::shared_ptr<DynamicLibrary>> open_system_library(const std::string& file_name);

// Keeps `library` loaded until the process ends: for the libraries whose
// calls may run on any thread until then.
void keep_loaded(std::shared_ptr<DynamicLibrary> library);

// Opens the system library `file_name` for good and reads the table of the
// functions the program calls with `resolve` (see find_function). The
// library is kept only when its table is complete.
template <typename Table>
Result<Table> load_system_library(const std::string& file_name, Result<Table> (*resolve)(const DynamicLibrary&)) {
  auto library = open_system_library(file_name);
  if (!library) return Error{library.error()};
  auto table = resolve(**library);
  if (table) keep_loaded(std::move(library).value());
  return table;
}

// The table when every look-up of its functions succeeded, else the first
// failure: `resolve` functions end with it.
template <typename Table, std::size_t N>
Result<Table> complete_table(Table table, const Status (&looked_up)[N]) {
  for (const Status& entry : looked_up) {
    if (!entry) return Error{entry.error()};
  }
  return table;
}

// A library's table loaded at its first use, kept for every later call. A
// failure is kept too, so every use reports the same cause without trying
// again. `loaded` is made once and never freed: a call on another thread may
// still run while the static destructors do at exit.
template <typename Table>
Result<const Table*> table_once(const Result<Table>* loaded) {
  if (!*loaded) return Error{loaded->error()};
  return &**loaded;
}

// Loads the system library `file_name` for good; `what` names it when it
// cannot be had ("OpenCC is not available: ...").
template <typename Table>
const Result<Table>* load_system_library_for_good(std::string_view what, const std::string& file_name,
                                                  Result<Table> (*resolve)(const DynamicLibrary&)) {
  auto table = load_system_library(file_name, resolve);
  if (!table) return new Result<Table>(make_error("{} is not available: {}", what, table.error()));
  return new Result<Table>(std::move(table));
}

}  // namespace murmex::platform

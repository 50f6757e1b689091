#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zorv_sys.h"

struct shared_shared_t {
    void* library;
    char* name;
};

namespace {

using shared_init_fn = void (*)(void*);
using shared_fini_fn = void (*)();

// A library's shared_init takes the record its host hands over (a
// shared_init_args_t, or a longer record that begins with one), a type this
// layer sits below and cannot name, so the call goes through a pointer
// taking void*: on the C ABIs this builds for, both pass the same pointer in
// the same place. clang's check of indirect calls (-fsanitize=function)
// would stop a sanitized build at this one call and is left out of it.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void call_shared_init(shared_init_fn init, void* create_args) {
    init(create_args);
}

// Guarded by nothing: the host configures the search path once, before it
// loads libraries.
std::string& search_path() {
    static std::string* const path = new std::string();
    return *path;
}

// The stand-in's own directory: the engine libraries are installed beside
// the system library, so this is the default place to look.
std::string own_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&shared_shared_create), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A library name picks a file, it must not pick a directory: no path
// separators and no parent references.
bool is_safe_name(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strstr(name, "..") == nullptr;
}

// Why this thread's last shared_shared_create failed (empty after one that
// succeeded). A fixed buffer: nothing to free when the thread ends, and
// dlerror's own text is gone at the next dl call.
thread_local char last_error[1024];

void set_last_error(const char* text) { std::snprintf(last_error, sizeof last_error, "%s", text); }

bool file_exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The loader's reason for the attempts of one create. A file that is there
// but does not load (a missing symbol, a dependency not found, another
// architecture) is the real problem, whatever the later places say, so the
// first such reason is kept; when no place had the file, the last attempt's
// "not found" stands.
class load_attempts {
  public:
    void* open(const std::string& path, bool named_by_path) {
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) return library;
        const char* error = dlerror();
        if (!file_found_) {
            reason_ = error != nullptr ? error : path + ": cannot be loaded";
            file_found_ = named_by_path && file_exists(path);
        }
        return nullptr;
    }
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
    bool file_found_ = false;
};

void* open_library(const char* name, load_attempts& attempts) {
    const std::string file = std::string("lib") + name + ".so";
    std::vector<std::string> directories;
    const std::string& configured = search_path();
    for (size_t start = 0; start < configured.size();) {
        size_t end = configured.find(':', start);
        if (end == std::string::npos) end = configured.size();
        if (end > start) directories.push_back(configured.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& directory : directories) {
        if (void* library = attempts.open(directory + "/" + file, true)) return library;
    }
    const std::string own = own_directory();
    if (!own.empty()) {
        if (void* library = attempts.open(own + "/" + file, true)) return library;
    }
    // The loader's default search: no path of ours to look at, so its
    // reason counts only when no place above had the file.
    return attempts.open(file, false);
}

}  // namespace

extern "C" void shared_shared_set_search_path(const char* directories) {
    search_path() = directories == nullptr ? "" : directories;
}

extern "C" shared_shared_t* shared_shared_create(const char* name, uint32_t call_init, void* create_args) {
    if (!is_safe_name(name)) {
        set_last_error(name == nullptr || name[0] == '\0'
                           ? "no library name given"
                           : "a library name must be a plain file name, without '/' or \"..\"");
        return nullptr;
    }
    load_attempts attempts;
    void* library = open_library(name, attempts);
    if (library == nullptr) {
        set_last_error(attempts.reason().c_str());
        return nullptr;
    }
    last_error[0] = '\0';
    auto* shared = static_cast<shared_shared_t*>(sys_malloc(sizeof(shared_shared_t)));
    const size_t length = std::strlen(name);
    shared->library = library;
    shared->name = static_cast<char*>(sys_malloc(length + 1));
    std::memcpy(shared->name, name, length + 1);
    if (call_init != 0) {
        if (auto init = reinterpret_cast<shared_init_fn>(dlsym(library, "shared_init"))) {
            call_shared_init(init, create_args);
        }
    }
    return shared;
}

extern "C" void shared_shared_destroy(shared_shared_t* shared) {
    if (shared == nullptr) return;
    if (auto fini = reinterpret_cast<shared_fini_fn>(dlsym(shared->library, "shared_fini"))) fini();
    dlclose(shared->library);
    sys_free(shared->name);
    sys_free(shared);
}

extern "C" const char* shared_shared_get_name(shared_shared_t* shared) {
    return shared == nullptr ? nullptr : shared->name;
}

extern "C" void* shared_shared_load_function(shared_shared_t* shared, const char* function) {
    if (shared == nullptr || function == nullptr) return nullptr;
    return dlsym(shared->library, function);
}

extern "C" const char* shared_shared_last_error(void) { return last_error; }

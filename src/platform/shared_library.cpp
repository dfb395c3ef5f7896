#include "platform/shared_library.h"

#include <dlfcn.h>

namespace qv {

SharedLibrary::SharedLibrary(const char* file, const char* name) : name_(name) {
    handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        error_ = name_ + " could not be loaded: " + (why != nullptr ? why : "no reason given");
    }
}

void* SharedLibrary::find(const char* symbol) {
    if (handle_ == nullptr) return nullptr;
    void* found = ::dlsym(handle_, symbol);
    if (found == nullptr && error_.empty()) error_ = name_ + " could not be loaded: it has no " + symbol;
    return found;
}

}  // namespace qv

#pragma once
// A system library opened when it is first needed rather than at exec, so
// the window's start does not wait for it and what it pulls in. Its
// functions are looked up by name into pointers of the header's own types.

#include <string>

namespace qv {

class SharedLibrary {
public:
    // `file`: the library's versioned name ("libcurl.so.4"); `name`: how
    // errors call it ("libcurl"). The library stays loaded for the process.
    explicit SharedLibrary(const char* file, const char* name);

    // Sets `out` to the function `symbol`; a missing one is the error.
    template <class F>
    void bind(const char* symbol, F& out) {
        out = reinterpret_cast<F>(find(symbol));
    }

    // Empty when the library and every function bound so far were found;
    // else "<name> could not be loaded: <why>".
    const std::string& error() const { return error_; }

private:
    void* find(const char* symbol);

    std::string name_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace qv

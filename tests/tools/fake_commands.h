#pragma once
// Fake system commands for the tools' tests: shell scripts put in a folder
// at the front of PATH, so the code under test finds them in place of the
// real ones.

#include <filesystem>
#include <string>

#include "../platform/scoped_env.h"
#include "child_process.h"

namespace qv::test {

class FakeCommands {
public:
    FakeCommands() { env_.prepend_path(dir_.path().string()); }

    // A script named `name` whose body (after "#!/bin/sh") is `body`.
    void add(const std::string& name, const std::string& body) {
        write_file(dir_ / name, "#!/bin/sh\n" + body + "\n", 0755);
    }
    // A script that prints `text` exactly on stdout and exits with `status`.
    void add_printing(const std::string& name, const std::string& text, int status = 0) {
        const std::filesystem::path out = dir_ / (name + ".out");
        write_file(out, text);
        add(name, "/bin/cat '" + out.string() + "'\nexit " + std::to_string(status));
    }
    // PATH holds only the fakes: every real command is gone.
    void only_fakes() { env_.set("PATH", dir_.path().string()); }

    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_{"qv-fake-bin"};
    ScopedEnv env_;
};

}  // namespace qv::test

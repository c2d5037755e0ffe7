#pragma once
// The descriptor limit lowered to the descriptors open now plus a few, for
// the cases of what the display does when descriptors run out. Put back by
// restaurar() or at the end of the scope, also when an assertion ends the
// case early, so the binary's next cases are not starved.

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>

namespace talmira::prueba {

class DescriptoresEscasos {
public:
    explicit DescriptoresEscasos(size_t libres) {
        if (getrlimit(RLIMIT_NOFILE, &original_) != 0) return;
        size_t abiertos = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++abiertos;
        rlimit bajo = original_;
        bajo.rlim_cur = abiertos + libres;
        bajado_ = setrlimit(RLIMIT_NOFILE, &bajo) == 0;
    }
    ~DescriptoresEscasos() { restaurar(); }
    DescriptoresEscasos(const DescriptoresEscasos&) = delete;
    DescriptoresEscasos& operator=(const DescriptoresEscasos&) = delete;

    bool bajado() const { return bajado_; }
    // Whether the limit is back as it was.
    bool restaurar() {
        if (!bajado_) return true;
        bajado_ = false;
        return setrlimit(RLIMIT_NOFILE, &original_) == 0;
    }

private:
    rlimit original_{};
    bool bajado_ = false;
};

}  // namespace talmira::prueba

#pragma once

// Mesa unloads its OpenGL driver when the X display closes, before LeakSanitizer looks at what is
// left: a leak inside the driver would then be reported against no library, and no suppression
// (scripts/sanitize-leaks.supp) could name it. Called while the display is still open, this keeps
// every loaded driver to the end of the process. Sanitizer builds only.

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

inline void KeepGlDriversForLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    // Outside the iteration, which holds the loader's lock.
    for (const std::string& path : drivers)
        dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

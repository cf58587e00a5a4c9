// The program's arguments in UTF-8. The C runtime hands main its arguments
// in the ANSI code page, which cannot spell every name; the link wraps main
// (-Wl,--wrap=main, win.cmake) so that the runtime calls this one, which
// takes the command line as the system holds it, in UTF-16, and calls the
// program's own main with its words in UTF-8.
#include "win.h"

#include <shellapi.h>

extern "C" int __real_main(int argc, char** argv);

extern "C" int __wrap_main(int ansi_argc, char** ansi_argv) {
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wide) return __real_main(ansi_argc, ansi_argv);
    // One block for the pointers and the words, which live for the run.
    size_t bytes = (static_cast<size_t>(argc) + 1) * sizeof(char*);
    for (int i = 0; i < argc; ++i) {
        bytes += static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr));
    }
    char** argv = static_cast<char**>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!argv) return __real_main(ansi_argc, ansi_argv);
    char* text = reinterpret_cast<char*>(argv + argc + 1);
    char* end = reinterpret_cast<char*>(argv) + bytes;
    for (int i = 0; i < argc; ++i) {
        argv[i] = text;
        text += WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text, static_cast<int>(end - text), nullptr, nullptr);
    }
    argv[argc] = nullptr;
    LocalFree(wide);
    return __real_main(argc, argv);
}

/*
 * Sets process-wide limits and allocator behaviour, and reads the process's memory and thread
 * count from /proc, giving a Fallo or a 0 when the system fails.
 */
#include "plataforma/sistema/sistema.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "plataforma/sistema/red.h"

namespace talmira {

inline constexpr int UMBRAL_BLOQUE_APARTE = 128 * 1024;

Resultado<Nada> elevar_limite_descriptores() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return Fallo{texto_error_red(errno)};
    // Already at the hard limit, so there is nothing to raise.
    if (l.rlim_cur == l.rlim_max) return Nada{};
    l.rlim_cur = l.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &l) != 0) return Fallo{texto_error_red(errno)};
    return Nada{};
}

void fijar_bloques_grandes_aparte() {
    // Setting it by hand also turns off the threshold's growth after frees.
    mallopt(M_MMAP_THRESHOLD, UMBRAL_BLOQUE_APARTE);
}

// The 0 leaves no extra padding at the top of the heap.
void devolver_memoria_libre() { malloc_trim(0); }

size_t memoria_residente() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long total = 0, residente = 0;
    const int leidos = std::fscanf(f, "%lu %lu", &total, &residente);
    std::fclose(f);
    if (leidos != 2) return 0;
    // statm counts in pages; its second field is the resident pages, and multiplying by the page
    // size gives bytes.
    return static_cast<size_t>(residente) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t hilos_del_proceso() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char linea[256];
    unsigned long hilos = 0;
    while (std::fgets(linea, sizeof linea, f))
        if (std::sscanf(linea, "Threads: %lu", &hilos) == 1) break;
    std::fclose(f);
    return static_cast<size_t>(hilos);
}

}  // namespace talmira

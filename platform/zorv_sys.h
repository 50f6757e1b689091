/*
 * zorv_sys: the system library through which the plug-in reaches every
 * operating-system service (memory, console, process command line, text and
 * number conversion, files, threads and their synchronisation, shared
 * libraries). The host engine normally provides it; this is a POSIX stand-in
 * with the same flat C interface, so the plug-in and its tests run here.
 *
 * Every handle is an opaque pointer; a null handle means "none" or "failed".
 * Functions never report errors through errno.
 */
#ifndef ZORV_SYS_H
#define ZORV_SYS_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZORV_SYS_API __declspec(dllexport)
#else
#define ZORV_SYS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- memory ------------------------------------------------------------ */

/* Returns storage of `size` bytes (size 0 yields a unique non-null block).
 * Never returns null: when the allocation fails the process ends through
 * sys_exit with a message naming the size, because callers have no failure
 * path and silent corruption is the one outcome that must not happen. */
ZORV_SYS_API void* sys_malloc(uint64_t size);
/* Releases storage from sys_malloc; null is accepted and ignored. */
ZORV_SYS_API void sys_free(void* pointer);

/* ---- console and process ----------------------------------------------- */

/* Prints the printf-style message to standard output, flushes it and ends the
 * process with `code`. Never returns. Callers pass their own text only as an
 * argument ("%s"), never as the format. */
ZORV_SYS_API __attribute__((noreturn, format(printf, 2, 3))) void sys_exit(int32_t code, const char* format, ...);
/* printf to standard output; returns the number of bytes written or -1. */
ZORV_SYS_API __attribute__((format(printf, 1, 2))) int32_t sys_printf(const char* format, ...);
/* snprintf: always zero-terminated when size > 0, cut at size - 1 bytes;
 * returns the length the full text would have had. */
ZORV_SYS_API __attribute__((format(printf, 3, 4))) int32_t sys_snprintf(char* buffer, uint64_t size, const char* format,
                                                                        ...);
ZORV_SYS_API __attribute__((format(printf, 3, 0))) int32_t sys_vsnprintf(char* buffer, uint64_t size,
                                                                         const char* format, va_list arguments);
/* The process command line, entry 0 being the program. Read once from
 * /proc/self/cmdline and kept for the life of the process; the vector is
 * null-terminated. On a system without it: count 0 and a vector holding only
 * the terminating null. */
ZORV_SYS_API void sys_get_argc_argv(int32_t* argc, char*** argv);

/* ---- text and numbers -------------------------------------------------- */

/* True when `text` begins with `prefix` (an empty prefix always matches). */
ZORV_SYS_API bool sys_strbegin(const char* text, const char* prefix);
/* First occurrence of `needle` in `text`, or null. */
ZORV_SYS_API char* sys_strstr(const char* text, const char* needle);
/* Replaces, in place, every character of `text` that is in `set` by
 * `replacement` (which may be 0, cutting the text there). */
ZORV_SYS_API void sys_strreplace_any(char* text, const char* set, char replacement);

/* Status bits of the number conversions. */
enum {
    SYS_CONVERT_OK = 0,
    SYS_CONVERT_EMPTY = 1,    /* no digit at all: the value is 0 */
    SYS_CONVERT_TRAILING = 2, /* characters after the number were ignored */
    SYS_CONVERT_OVERFLOW = 4, /* out of range: the value is clamped */
};
/* Text to signed / unsigned 64-bit in `base` (2 to 36); leading white space
 * and one sign are accepted (sys_atou accepts no '-'). `status` may be null;
 * otherwise it receives the SYS_CONVERT_* bits. */
ZORV_SYS_API int64_t sys_atoi(const char* text, uint32_t base, uint8_t* status);
ZORV_SYS_API uint64_t sys_atou(const char* text, uint32_t base, uint8_t* status);
/* Number to text in `base`; `buffer` must hold 66 bytes (64 binary digits, a
 * sign and the terminator). Returns `buffer`. */
ZORV_SYS_API char* sys_itoa(int64_t value, char* buffer, uint32_t base);
ZORV_SYS_API char* sys_utoa(uint64_t value, char* buffer, uint32_t base);

/* ---- files ------------------------------------------------------------- */

typedef struct filesystem_file_t filesystem_file_t;

/* Changes the working directory; false when it could not. */
ZORV_SYS_API bool filesystem_set_current_directory(const char* path);
/* Opens the file `name`. `mode` 0 opens an existing file for reading; 1 creates
 * or truncates it for writing. `flags` is reserved and must be 0. Returns null
 * when the file cannot be opened. Directories are not files. */
ZORV_SYS_API filesystem_file_t* filesystem_file_create(const char* name, uint32_t mode, uint32_t flags);
/* Size in bytes of the open file. */
ZORV_SYS_API uint64_t filesystem_file_size(filesystem_file_t* file);
/* Reads up to `length` bytes from the current position; returns the bytes
 * read, fewer only at the end of the file or on a read error. */
ZORV_SYS_API uint64_t filesystem_file_read(filesystem_file_t* file, void* buffer, uint64_t length);
/* Writes `length` bytes; returns the bytes written. */
ZORV_SYS_API uint64_t filesystem_file_write(filesystem_file_t* file, const void* buffer, uint64_t length);
/* Closes the file; null is accepted. */
ZORV_SYS_API void filesystem_file_destroy(filesystem_file_t* file);

/* ---- threads ----------------------------------------------------------- */

typedef struct thread_mutex_t thread_mutex_t;
typedef struct thread_cond_t thread_cond_t;
typedef struct thread_atomic_t thread_atomic_t;
typedef struct thread_tls_t thread_tls_t;
typedef struct thread_thread_t thread_thread_t;

/* Re-entrant mutex: the thread that holds it may lock it again and must
 * unlock it as often. Every function accepts a null handle and does nothing. */
ZORV_SYS_API thread_mutex_t* thread_mutex_create(void);
ZORV_SYS_API void thread_mutex_destroy(thread_mutex_t* mutex);
ZORV_SYS_API void thread_mutex_lock(thread_mutex_t* mutex);
ZORV_SYS_API void thread_mutex_unlock(thread_mutex_t* mutex);

/* Condition variable used with a thread_mutex_t held exactly once by the
 * caller. Waits may wake spuriously. */
ZORV_SYS_API thread_cond_t* thread_cond_create(void);
ZORV_SYS_API void thread_cond_destroy(thread_cond_t* cond);
ZORV_SYS_API void thread_cond_wait(thread_cond_t* cond, thread_mutex_t* mutex);
/* Waits at most `milliseconds`; true when woken, false on timeout. */
ZORV_SYS_API bool thread_cond_wait_time(thread_cond_t* cond, thread_mutex_t* mutex, uint32_t milliseconds);
ZORV_SYS_API void thread_cond_wake_one(thread_cond_t* cond);
ZORV_SYS_API void thread_cond_wake_all(thread_cond_t* cond);

/* Sequentially consistent 64-bit counter, 0 when created. increment and
 * decrement return the new value. */
ZORV_SYS_API thread_atomic_t* thread_atomic_create(void);
ZORV_SYS_API void thread_atomic_destroy(thread_atomic_t* atomic);
ZORV_SYS_API int64_t thread_atomic_load(thread_atomic_t* atomic);
ZORV_SYS_API void thread_atomic_store(thread_atomic_t* atomic, int64_t value);
ZORV_SYS_API int64_t thread_atomic_increment(thread_atomic_t* atomic);
ZORV_SYS_API int64_t thread_atomic_decrement(thread_atomic_t* atomic);

/* Thread-local slot: one pointer per thread, null until set. */
ZORV_SYS_API thread_tls_t* thread_tls_create(void);
ZORV_SYS_API void thread_tls_destroy(thread_tls_t* tls);
ZORV_SYS_API void* thread_tls_get(thread_tls_t* tls);
ZORV_SYS_API void thread_tls_set(thread_tls_t* tls, void* value);

typedef void* (*thread_thread_fn)(void* argument, void* user);
/* Starts fn(argument, user) on a new thread pinned to processor `processor`
 * where the system supports affinity (ignored otherwise, and when the index is
 * beyond the processors). Returns null when the thread cannot be started. */
ZORV_SYS_API thread_thread_t* thread_thread_create(thread_thread_fn fn, void* argument, void* user, uint64_t processor);
/* Waits for the thread to end; returns what its function returned. Joining a
 * second time returns the same value without waiting. */
ZORV_SYS_API void* thread_thread_join(thread_thread_t* thread);
/* Releases the handle; a thread not yet joined is detached. */
ZORV_SYS_API void thread_thread_destroy(thread_thread_t* thread);
/* Hardware threads available to the process (0 when unknown). */
ZORV_SYS_API uint32_t thread_util_hardware_concurrency(void);
/* Sleeps the calling thread. */
ZORV_SYS_API void threadlocal_sleep(uint32_t milliseconds);

/* ---- shared libraries -------------------------------------------------- */

typedef struct shared_shared_t shared_shared_t;

/* Sets the directories searched for libraries, separated by ':' (null or ""
 * restores the loader's default search). The host configures this once. */
ZORV_SYS_API void shared_shared_set_search_path(const char* directories);
/* Loads lib<name>.so from the configured directories, in order, or else
 * through the loader's default search, then calls its exported shared_init
 * with `create_args` (when `call_init` is not 0 and the library exports one;
 * a library without shared_init is loaded all the same). Searched after the
 * configured directories: the directory of this system library itself, then
 * the dynamic loader's default search. Returns null when the name is unsafe
 * (empty, or holding '/' or "..") or the library cannot be loaded. */
ZORV_SYS_API shared_shared_t* shared_shared_create(const char* name, uint32_t call_init, void* create_args);
/* Why the calling thread's last shared_shared_create returned null, in the
 * dynamic loader's words, e.g. "<path>/libx.so: undefined symbol: y" or
 * "libx.so: cannot open shared object file: No such file or directory".
 * Of the places tried, the reason given for the first file that is there
 * but does not load is kept, so a library that is found but broken is never
 * reported as missing; when no place has the file, the last place's reason.
 * An unsafe name gets a reason of its own. Empty ("") after a create that
 * succeeded and before the thread's first create; never null.
 * Threads: per thread; another thread's creates do not change it. The text
 * stays valid until the calling thread's next shared_shared_create or its
 * end; copy it to keep it longer. */
ZORV_SYS_API const char* shared_shared_last_error(void);
/* Calls the library's shared_fini if it has one, unloads it and releases
 * the handle; null is accepted. */
ZORV_SYS_API void shared_shared_destroy(shared_shared_t* shared);
/* The name given at creation. */
ZORV_SYS_API const char* shared_shared_get_name(shared_shared_t* shared);
/* Address of the export `function`, or null. */
ZORV_SYS_API void* shared_shared_load_function(shared_shared_t* shared, const char* function);

/* ---- fault injection (tests only) -------------------------------------- */

/* Makes the `n`-th sys_malloc from now fail (1 = the next one); 0 turns it
 * off. A failing sys_malloc ends the process like a real allocation failure. */
ZORV_SYS_API void sys_fault_fail_malloc_at(uint64_t n);
/* Makes the `n`-th filesystem_file_read from now return fewer bytes than
 * asked (half, rounded down); 0 turns it off. */
ZORV_SYS_API void sys_fault_short_read_at(uint64_t n);

#ifdef __cplusplus
}
#endif

#endif

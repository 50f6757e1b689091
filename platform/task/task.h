/*
 * task: a stand-in for the engine's task library. It exports the ten task
 * functions by name so that engine libraries have something real to resolve.
 * This stand-in keeps the model minimal: a task graph is `task_count`
 * independent tasks, task i being fn(user, i), and every function runs its
 * tasks on the calling thread, in index order. A graph is used by one thread
 * at a time.
 *
 * Tasks run at most once each. The "linear" functions release tasks in index
 * order: task_graph_increment_linear makes more tasks available and
 * task_graph_execute_linear / task_graph_execute_one run available ones.
 */
#ifndef TASK_TASK_H
#define TASK_TASK_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define TASK_API __declspec(dllexport)
#else
#define TASK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct task_task_manager_t task_task_manager_t;
typedef struct task_graph_t task_graph_t;
typedef void (*task_fn)(void* user, uint32_t index);

/* The function types, for callers that look the functions up by name. */
typedef task_task_manager_t* (*task_task_manager_create_fn)(uint32_t worker_count);
typedef void (*task_task_manager_destroy_fn)(task_task_manager_t* manager);
typedef task_graph_t* (*task_graph_create_fn)(task_task_manager_t* manager, uint32_t task_count, task_fn fn,
                                              void* user);
typedef void (*task_graph_destroy_fn)(task_graph_t* graph);
typedef uint32_t (*task_graph_execute_fn)(task_graph_t* graph);
typedef uint32_t (*task_graph_execute_linear_fn)(task_graph_t* graph);
typedef bool (*task_graph_execute_one_fn)(task_graph_t* graph);
typedef uint32_t (*task_graph_execute_single_threaded_and_wait_fn)(task_graph_t* graph);
typedef uint32_t (*task_graph_wait_fn)(task_graph_t* graph);
typedef uint32_t (*task_graph_increment_linear_fn)(task_graph_t* graph, uint32_t count);

/* A manager for `worker_count` workers (recorded; this stand-in has none). */
TASK_API task_task_manager_t* task_task_manager_create(uint32_t worker_count);
/* Null is accepted. Graphs of the manager must be destroyed first. */
TASK_API void task_task_manager_destroy(task_task_manager_t* manager);

/* A graph of `task_count` tasks, none run, none released for linear runs. */
TASK_API task_graph_t* task_graph_create(task_task_manager_t* manager, uint32_t task_count, task_fn fn, void* user);
/* Null is accepted. */
TASK_API void task_graph_destroy(task_graph_t* graph);

/* Runs every task not run yet; returns the number it ran. */
TASK_API uint32_t task_graph_execute(task_graph_t* graph);
/* Runs the released tasks not run yet; returns the number it ran. */
TASK_API uint32_t task_graph_execute_linear(task_graph_t* graph);
/* Runs the next released task; false when none is waiting. */
TASK_API bool task_graph_execute_one(task_graph_t* graph);
/* Runs every task not run yet on the calling thread and returns when all
 * have finished; returns the number it ran. */
TASK_API uint32_t task_graph_execute_single_threaded_and_wait(task_graph_t* graph);
/* Returns when every task has finished; tasks nobody ran yet are run here,
 * so that the graph is complete afterwards. Returns the number it ran. */
TASK_API uint32_t task_graph_wait(task_graph_t* graph);
/* Releases `count` more tasks for linear runs (capped at the task count);
 * returns the number released in total. */
TASK_API uint32_t task_graph_increment_linear(task_graph_t* graph, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif

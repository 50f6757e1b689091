// The stand-in task library's model: tasks run once each, in index order;
// linear runs only take released tasks.
#include <gtest/gtest.h>

#include <vector>

#include "task.h"

namespace {

// Checks the task library through a callback that appends each finished task's index to a vector,
// so call order and repeats are visible. The first graph of six tasks shows that single and linear
// runs only take tasks released by increment_linear, and that the release count is capped at the
// task count. The loop then checks that each finishing call runs every remaining task once.
void record(void* user, uint32_t index) { static_cast<std::vector<uint32_t>*>(user)->push_back(index); }

TEST(TaskLibrary, TasksRunOnceInOrderAndLinearRunsTakeOnlyReleasedOnes) {
    task_task_manager_t* manager = task_task_manager_create(4);
    std::vector<uint32_t> ran;
    task_graph_t* graph = task_graph_create(manager, 6, record, &ran);

    EXPECT_FALSE(task_graph_execute_one(graph)) << "nothing released yet";
    EXPECT_EQ(task_graph_increment_linear(graph, 2), 2u);
    EXPECT_TRUE(task_graph_execute_one(graph));
    // Task 0 already ran, so only task 1 of the two released is left.
    EXPECT_EQ(task_graph_execute_linear(graph), 1u);
    EXPECT_FALSE(task_graph_execute_one(graph));
    EXPECT_EQ(task_graph_increment_linear(graph, 100), 6u) << "released tasks are capped at the task count";
    // Six released minus the two already run leaves 4.
    EXPECT_EQ(task_graph_execute_linear(graph), 4u);
    EXPECT_EQ(ran, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(task_graph_execute(graph), 0u);
    EXPECT_EQ(task_graph_wait(graph), 0u);
    task_graph_destroy(graph);

    for (auto finish : {task_graph_execute, task_graph_execute_single_threaded_and_wait, task_graph_wait}) {
        ran.clear();
        graph = task_graph_create(manager, 3, record, &ran);
        // No tasks were released, yet all 3 run; the second call finds none left.
        EXPECT_EQ(finish(graph), 3u);
        EXPECT_EQ(finish(graph), 0u);
        EXPECT_EQ(ran, (std::vector<uint32_t>{0, 1, 2}));
        task_graph_destroy(graph);
    }
    task_task_manager_destroy(manager);
}

}  // namespace

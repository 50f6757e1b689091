// The loader against real engine libraries built beside this test: each
// journals the calls it receives, so the order of every call the loader makes
// across libraries is checked line by line.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/command_option/command_option.h"
#include "core/reactor/reactor.h"
#include "core/reactor/reactor_library.h"
#include "tests/core/reactor/loader_journal.h"

namespace {

using namespace reactor;

// Puts a newline after each entry, the same form the journal text takes.
std::string lines(std::initializer_list<const char*> entries) {
    std::string text;
    for (const char* entry : entries) text += std::string(entry) + "\n";
    return text;
}

// What a failed request printed: the unchanged first line, then the
// system library's reason.
struct failure_report {
    std::string first_line;
    std::string reason_line;
    size_t line_count = 0;
};

// Splits on newlines; a trailing newline adds no empty line, because the loop ends once start
// passes the end.
failure_report report_of(const std::string& output) {
    failure_report report;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        if (report.line_count == 0) report.first_line = line;
        if (report.line_count == 1) report.reason_line = line;
        ++report.line_count;
        start = end + 1;
    }
    return report;
}

// Names in list order, which is load order.
std::vector<std::string> names_of(const reactor_library_list& list) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.count; ++i) names.emplace_back(shared_shared_get_name(list.data[i]));
    return names;
}

class LibraryLoader : public ::testing::Test {
  protected:
    // Installs a context of the test's own, with its own option lock and command line parsing off,
    // as the global shared_context.
    void SetUp() override {
        context_.option_lock = thread_mutex_create();
        context_.parse_command_line = 0;
        saved_context_ = shared_context;
        shared_context = &context_;
        loader_journal_clear();
    }
    void TearDown() override {
        // Unloads while the test's context is still installed, then restores the previous context
        // and frees the lock.
        reactor_library_unload_all(&list_);
        shared_context = saved_context_;
        thread_mutex_destroy(context_.option_lock);
    }

    shared_context_t context_{};
    shared_context_t* saved_context_ = nullptr;
    reactor_library_list list_{};
};

TEST_F(LibraryLoader, LoadsDependenciesBreadthFirstEachOnceAndWiresEveryPairBothWays) {
    // A library without any of the exports takes part silently.
    ASSERT_EQ(reactor_library_load(&list_, "loader_bare", 0), 1);
    // Loading alpha appends beta and gamma after it, breadth first.
    ASSERT_EQ(reactor_library_load(&list_, "loader_alpha", 0), 1);

    EXPECT_EQ(names_of(list_),
              (std::vector<std::string>{"loader_bare", "loader_alpha", "loader_beta", "loader_gamma"}));
    // Each new library is first given every earlier one's pointers and then handed to that
    // library, in load order, and only then does its zorv_init run. alpha's init comes before beta
    // is even loaded.
    EXPECT_EQ(loader_journal_text(), lines({"loader_alpha.zorv_init state=0 reloaded=0 cell_was_null=1",
                                            "loader_beta.initialize_pointers_loader_alpha(loader_alpha)",
                                            "loader_alpha.initialize_pointers_loader_beta(loader_beta)",
                                            "loader_beta.zorv_init state=0 reloaded=0 cell_was_null=1",
                                            "loader_gamma.initialize_pointers_loader_alpha(loader_alpha)",
                                            "loader_alpha.initialize_pointers_loader_gamma(loader_gamma)",
                                            "loader_gamma.initialize_pointers_loader_beta(loader_beta)",
                                            "loader_beta.initialize_pointers_loader_gamma(loader_gamma)",
                                            "loader_gamma.zorv_init state=0 reloaded=0 cell_was_null=1"}));
    // Every library is created with this image's context and option registry.
    EXPECT_EQ(loader_journal_creation_word(0), &context_);
    EXPECT_EQ(loader_journal_creation_word(1), command_option_list);

    // Already loaded, no reload: nothing is called, no dependency revisited.
    loader_journal_clear();
    // A load of a library already present without reload must leave the list and its pointers
    // untouched.
    const std::vector<shared_shared_t*> before(list_.data, list_.data + list_.count);
    EXPECT_EQ(reactor_library_load(&list_, "loader_alpha", 0), 1);
    EXPECT_STREQ(loader_journal_text(), "");
    EXPECT_EQ(std::vector<shared_shared_t*>(list_.data, list_.data + list_.count), before);

    EXPECT_TRUE(reactor_library_is_loaded(&list_, "loader_gamma"));
    // Names match whole, not by prefix.
    EXPECT_FALSE(reactor_library_is_loaded(&list_, "loader_gam"));
    // The handle is at index 2 because bare and alpha come first.
    EXPECT_EQ(reactor_library_handle(&list_, "loader_beta"), list_.data[2]);
    EXPECT_EQ(reactor_library_handle(&list_, "loader_delta"), nullptr);
    EXPECT_EQ(reactor_library_function(&list_, "loader_bare", "loader_bare_answer"),
              shared_shared_load_function(list_.data[0], "loader_bare_answer"));
    EXPECT_NE(reactor_library_function(&list_, "loader_bare", "loader_bare_answer"), nullptr);
    // bare exports no zorv_init, so the lookup returns null, as it does for an unknown library.
    EXPECT_EQ(reactor_library_function(&list_, "loader_bare", "zorv_init"), nullptr);
    EXPECT_EQ(reactor_library_function(&list_, "loader_delta", "zorv_init"), nullptr);
}

TEST_F(LibraryLoader, ReloadHandsStateOverKeepsThePlaceAndUnloadFinishesInLoadOrder) {
    ASSERT_EQ(reactor_library_load(&list_, "loader_alpha", 0), 1);
    loader_journal_clear();

    // Each reload runs the old instance's zorv_fini with reloading=1, wires the new instance with
    // the others, then runs zorv_init with reloaded=1. gamma keeps its place in the list.
    ASSERT_EQ(reactor_library_load(&list_, "loader_gamma", 1), 1);
    ASSERT_EQ(reactor_library_load(&list_, "loader_gamma", 1), 1);
    EXPECT_EQ(names_of(list_), (std::vector<std::string>{"loader_alpha", "loader_beta", "loader_gamma"}));
    const std::string reload_gamma_after =
        "loader_gamma.initialize_pointers_loader_alpha(loader_alpha)\n"
        "loader_alpha.initialize_pointers_loader_gamma(loader_gamma)\n"
        "loader_gamma.initialize_pointers_loader_beta(loader_beta)\n"
        "loader_beta.initialize_pointers_loader_gamma(loader_gamma)\n";
    // generation rises by one per instance, and the state handed to init follows it: 1 after the
    // first reload, 2 after the second.
    EXPECT_EQ(loader_journal_text(), "loader_gamma.zorv_fini reloading=1 generation=1\n" + reload_gamma_after +
                                         "loader_gamma.zorv_init state=1 reloaded=1 cell_was_null=1\n"
                                         "loader_gamma.zorv_fini reloading=1 generation=2\n" +
                                         reload_gamma_after +
                                         "loader_gamma.zorv_init state=2 reloaded=1 cell_was_null=1\n");

    // A reload request reloads the dependencies it reaches, each once.
    loader_journal_clear();
    // Reloading beta also reloads gamma, which beta depends on, but not alpha. beta's init comes
    // before gamma's fini.
    ASSERT_EQ(reactor_library_load(&list_, "loader_beta", 1), 1);
    const std::string journal = loader_journal_text();
    EXPECT_NE(journal.find("loader_beta.zorv_init state=1 reloaded=1"), std::string::npos) << journal;
    EXPECT_NE(journal.find("loader_gamma.zorv_init state=3 reloaded=1"), std::string::npos) << journal;
    EXPECT_LT(journal.find("loader_beta.zorv_init"), journal.find("loader_gamma.zorv_fini")) << journal;
    EXPECT_EQ(journal.find("loader_alpha.zorv_fini"), std::string::npos) << journal;

    loader_journal_clear();
    // Unloading runs zorv_fini with reloading=0 in load order and frees the array. The generations
    // read 1 for alpha, 2 for beta (reloaded once) and 4 for gamma (reloaded three times).
    reactor_library_unload_all(&list_);
    EXPECT_EQ(list_.count, 0u);
    EXPECT_EQ(list_.data, nullptr);
    EXPECT_EQ(loader_journal_text(), lines({"loader_alpha.zorv_fini reloading=0 generation=1",
                                            "loader_beta.zorv_fini reloading=0 generation=2",
                                            "loader_gamma.zorv_fini reloading=0 generation=4"}));
}

TEST_F(LibraryLoader, FailingDependencyStopsTheRequestAndKeepsWhatLoadedBefore) {
    testing::internal::CaptureStdout();
    const int32_t result = reactor_library_load(&list_, "loader_delta", 0);
    const failure_report report = report_of(testing::internal::GetCapturedStdout());
    // The first line names the dependency that failed, not the library requested.
    EXPECT_EQ(report.first_line, "Loading library loader_missing FAILED");
    EXPECT_NE(report.reason_line.find("libloader_missing.so"), std::string::npos) << report.reason_line;
    // The request fails as a whole, yet delta and beta, which loaded and ran their init before the
    // failure, stay in the list.
    EXPECT_EQ(result, 0);
    // delta names beta, missing, gamma: gamma is never reached.
    EXPECT_EQ(names_of(list_), (std::vector<std::string>{"loader_delta", "loader_beta"}));
    EXPECT_EQ(loader_journal_text(), lines({"loader_delta.zorv_init state=0 reloaded=0 cell_was_null=1",
                                            "loader_beta.initialize_pointers_loader_delta(loader_delta)",
                                            "loader_delta.initialize_pointers_loader_beta(loader_beta)",
                                            "loader_beta.zorv_init state=0 reloaded=0 cell_was_null=1"}));
}

// The request's message keeps its first line and adds the dynamic loader's
// reason below it, so a library with a missing symbol does not read like a
// missing file.
TEST_F(LibraryLoader, FailureMessageGivesTheLoadersReasonOnTheNextLine) {
    struct Case {
        const char* name;
        const char* reason_holds;
        bool file_is_there;
    };
    // One library is absent from disk; the other is present but needs a symbol nothing defines, so
    // only the first reason mentions a missing file.
    const Case kCases[] = {
        {"loader_missing", "libloader_missing.so", false},
        {"loader_unresolved", "loader_nowhere_defined", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(reactor_library_load(&list_, c.name, 0), 0);
        const failure_report report = report_of(testing::internal::GetCapturedStdout());
        EXPECT_EQ(report.first_line, "Loading library " + std::string(c.name) + " FAILED");
        EXPECT_EQ(report.line_count, 2u);
        // rfind at position 0 tests that the reason line starts with the indented label.
        EXPECT_EQ(report.reason_line.rfind("  reason: ", 0), 0u) << report.reason_line;
        EXPECT_NE(report.reason_line.find(c.reason_holds), std::string::npos) << report.reason_line;
        EXPECT_EQ(report.reason_line.find("No such file") == std::string::npos, c.file_is_there) << report.reason_line;
        EXPECT_EQ(list_.count, 0u);
    }
}

TEST_F(LibraryLoader, FailedLoadLeavesTheListExactlyAsBefore) {
    ASSERT_EQ(reactor_library_load(&list_, "loader_alpha", 0), 1);
    const std::vector<shared_shared_t*> before(list_.data, list_.data + list_.count);
    loader_journal_clear();
    // An absent name, a name carrying a relative path, and an empty name are each refused by
    // load_one with no library call made.
    for (const char* name : {"loader_missing", "../lib/loader_alpha", ""}) {
        SCOPED_TRACE(name);
        const char* const* dependencies = nullptr;
        EXPECT_FALSE(reactor_library_load_one(&list_, name, 0, &dependencies));
        // The dependency list stays unset when the load fails.
        EXPECT_EQ(dependencies, nullptr);
        EXPECT_EQ(std::vector<shared_shared_t*>(list_.data, list_.data + list_.count), before);
    }
    EXPECT_STREQ(loader_journal_text(), "");
}

TEST_F(LibraryLoader, FailedReloadRemovesOnlyTheUnloadedLibrarysPlace) {
    // A copy of a library in a folder of its own, deleted after loading: the
    // reload unloads the old instance and then cannot create a new one.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("reactor_loader_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Dl_info info{};
    // dladdr on loader_journal_text yields the path of the image that holds it, and the engine
    // libraries are built beside that image.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&loader_journal_text), &info), 0);
    const std::filesystem::path built = std::filesystem::path(info.dli_fname).parent_path() / "libloader_bare.so";
    std::filesystem::copy_file(built, folder / "libloader_transient.so");
    // Lets the copy be found by the name loader_transient.
    shared_shared_set_search_path(folder.c_str());

    ASSERT_EQ(reactor_library_load(&list_, "loader_beta", 0), 1);
    ASSERT_EQ(reactor_library_load(&list_, "loader_transient", 0), 1);
    ASSERT_EQ(reactor_library_load(&list_, "loader_alpha", 0), 1);
    // beta pulls in gamma; alpha's dependencies are already present, so alpha alone is appended.
    ASSERT_EQ(names_of(list_),
              (std::vector<std::string>{"loader_beta", "loader_gamma", "loader_transient", "loader_alpha"}));
    std::filesystem::remove_all(folder);

    testing::internal::CaptureStdout();
    // The reload unloads the old instance and then cannot find the deleted file; only that
    // library's slot is removed.
    EXPECT_EQ(reactor_library_load(&list_, "loader_transient", 1), 0);
    EXPECT_EQ(report_of(testing::internal::GetCapturedStdout()).first_line, "Loading library loader_transient FAILED");
    // Cleared so the temporary folder no longer takes part in library searches.
    shared_shared_set_search_path(nullptr);
    EXPECT_EQ(names_of(list_), (std::vector<std::string>{"loader_beta", "loader_gamma", "loader_alpha"}));
    // The remaining entries close up in order, with no null left where transient was.
    for (uint32_t i = 0; i < list_.count; ++i) EXPECT_NE(list_.data[i], nullptr);
}

TEST_F(LibraryLoader, LongDependencyListsMoveOffTheStack) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(reactor_library_load(&list_, "loader_wide", 0), 0);
    // Breadth-first: the first named dependency is the first to fail.
    EXPECT_EQ(report_of(testing::internal::GetCapturedStdout()).first_line, "Loading library loader_absent_000 FAILED");
    // wide itself stays loaded after its first dependency fails.
    EXPECT_EQ(names_of(list_), (std::vector<std::string>{"loader_wide"}));
}

// Destroying the reactor unloads its library list in load order with reloading=0, as unload_all
// does.
TEST_F(LibraryLoader, DestroyingTheReactorUnloadsItsLibrariesInLoadOrder) {
    reactor_t reactor;
    reactor_create(&reactor);
    ASSERT_EQ(reactor_library_load(&reactor.libraries, "loader_alpha", 0), 1);
    loader_journal_clear();
    reactor_destroy(&reactor);
    EXPECT_EQ(loader_journal_text(), lines({"loader_alpha.zorv_fini reloading=0 generation=1",
                                            "loader_beta.zorv_fini reloading=0 generation=1",
                                            "loader_gamma.zorv_fini reloading=0 generation=1"}));
}

}  // namespace

/*
 * Checks the command option registry, where each command_option_t handle is built from a
 * definition plus the file and line of its site and links a record onto the global
 * command_option_list head, newest first. The tests compare the core options' records against a
 * table and check that positional and designated definitions fill records alike. They also check
 * that a repeated site shares one record owned by its first handle, that illegal definitions and
 * name or letter collisions end the process, and that a lookup miss gives an empty handle. The
 * adoption tests build a second list under a swapped head and merge it into the first with
 * command_option_adopt.
 */
#include <string>
#include <vector>

#include "tests/core/command_option/option_test_support.h"

namespace {

using command_option_test::OptionTest;
using command_option_test::RegistryTest;

// Walks from the head through next, so names come back newest registration first: alpha, beta,
// gamma registered in that order read back as gamma, beta, alpha.
std::vector<std::string> names_in_list_order() {
    std::vector<std::string> names;
    for (const command_option_record_t* r = command_option_list; r != nullptr; r = r->next) names.push_back(r->name);
    return names;
}

// The table is in definition order, and its prefix column also gives the expected inline_value,
// because in every row both are set or neither is.
TEST_F(OptionTest, CoreOptionsRegisterInOrderWithTheirDefinitions) {
    struct Expected {
        const char* name;
        char short_name;
        uint8_t prefix;
        uint32_t arity;
        uint32_t type;
        const char* description;
    };
    const Expected kExpected[] = {
        {"power-save-dev", 0, 0, 0, 0, "Super-power saving mode"},
        {"console", 'c', 0, 0, 0, "Omit loading of libraries unsuited for console mode"},
        {"arg-file", 'f', 0, 2, 2, "File which contains extra command line arguments"},
        {"optional-arg-file", 'o', 0, 2, 2, "Optional file which contains extra command line arguments"},
        {"arg-file-space", 0, 0, 2, 2,
         "File which contains extra command line arguments(separated by space instead of newline)"},
        {"working-dir", 0, 0, 1, 2, "Sets the current working dir"},
        {"-AUTH_LOGIN=", 0, 1, 1, 2, "EOS"},
        {"-AUTH_PASSWORD=", 0, 1, 1, 2, "EOS"},
        {"-AUTH_TYPE=", 0, 1, 1, 2, "EOS"},
        {"-epicapp=", 0, 1, 1, 2, "EOS"},
        {"-epicenv=", 0, 1, 1, 2, "EOS"},
        {"-epicusername=", 0, 1, 1, 2, "EOS"},
        {"-epicuserid=", 0, 1, 1, 2, "EOS"},
        {"-epiclocale=", 0, 1, 1, 2, "EOS"},
        {"-EpicPortal", 0, 1, 0, 0, "EOS"},
        {"-epicsandboxid=", 0, 1, 1, 2, "EOS"},
    };
    // Inserting each record at the front reverses the newest-first list, so records[i] lines up
    // with kExpected[i] in registration order.
    std::vector<const command_option_record_t*> records;
    for (const command_option_record_t* r = command_option_list; r != nullptr; r = r->next)
        records.insert(records.begin(), r);
    // ASSERT rather than EXPECT: with a different count the indexed loop below would read past the
    // end of one of the two arrays.
    ASSERT_EQ(records.size(), std::size(kExpected));
    int32_t previous_line = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const command_option_record_t* r = records[i];
        const Expected& e = kExpected[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(r->name, e.name);
        EXPECT_EQ(r->short_name, e.short_name);
        EXPECT_EQ(r->prefix_match, e.prefix);
        // Compared against the same prefix column: in this table, prefix matching and inline
        // values always come together.
        EXPECT_EQ(r->inline_value, e.prefix);
        EXPECT_EQ(r->required, 0);
        EXPECT_EQ(r->arity, e.arity);
        EXPECT_EQ(r->value_type, e.type);
        EXPECT_STREQ(r->description, e.description);
        EXPECT_THAT(r->file, ::testing::EndsWith("core/command_option/core_options.cpp"));
        // Strictly rising line numbers within core_options.cpp show that the records were
        // registered in the order they appear in that file.
        EXPECT_GT(r->line, previous_line);
        previous_line = r->line;
        // Each record points back at the handle that owns it, and that handle's record points at
        // it again.
        ASSERT_NE(r->owner, nullptr);
        EXPECT_EQ(r->owner->record, r);
    }
}

// After the short and long names, the positional arguments are prefix_match, inline_value,
// description, required, arity and value type, matching the named fields compared below.
TEST_F(RegistryTest, DefinitionFillsTheRecordAsThePositionalArgumentsDo) {
    command_option_t positional('r', "rate", 1, 1, "Rate", 1, COMMAND_OPTION_ARITY_MANY, COMMAND_OPTION_TYPE_INT,
                                "site.cpp", 7);
    // The twin goes to a list of its own: in one list it would be taken for
    // the same registration and get the same record.
    command_option_record_t* positional_list = command_option_list;
    // An empty head here makes the next two handles form a second list, so the named twin from the
    // same site gets a record of its own to compare against.
    command_option_list = nullptr;
    command_option_t named({.short_name = 'r',
                            .name = "rate",
                            .prefix_match = true,
                            .inline_value = true,
                            .description = "Rate",
                            .required = true,
                            .arity = COMMAND_OPTION_ARITY_MANY,
                            .value_type = COMMAND_OPTION_TYPE_INT},
                           "site.cpp", 7);
    // Only the name is given, so every other field takes its default, which is checked at the end.
    command_option_t bare({.name = "bare"}, "site.cpp", 8);
    positional_list->next = command_option_list;  // the fixture releases both lists as one
    command_option_list = positional_list;

    const command_option_record_t& expected = *positional.record;
    const command_option_record_t& actual = *named.record;
    EXPECT_EQ(actual.short_name, expected.short_name);
    EXPECT_STREQ(actual.name, expected.name);
    EXPECT_EQ(actual.prefix_match, expected.prefix_match);
    EXPECT_EQ(actual.inline_value, expected.inline_value);
    EXPECT_STREQ(actual.description, expected.description);
    EXPECT_EQ(actual.required, expected.required);
    EXPECT_EQ(actual.arity, expected.arity);
    EXPECT_EQ(actual.value_type, expected.value_type);
    EXPECT_STREQ(actual.file, expected.file);
    EXPECT_EQ(actual.line, expected.line);
    // Separate lists gave separate records, so each record's owner is its own handle even though
    // every other field matches.
    EXPECT_EQ(actual.owner, &named);
    EXPECT_EQ(expected.owner, &positional);

    // Fields left out register as 0: a flag without short name or
    // description, matched by its whole name.
    const command_option_record_t& defaults = *bare.record;
    EXPECT_EQ(defaults.short_name, 0);
    EXPECT_EQ(defaults.prefix_match, 0);
    EXPECT_EQ(defaults.inline_value, 0);
    EXPECT_STREQ(defaults.description, "");
    EXPECT_EQ(defaults.required, 0);
    // A flag is arity FLAG with type NONE. This pairing registers without error, unlike either
    // half alone in the illegal-definition test.
    EXPECT_EQ(defaults.arity, uint32_t{COMMAND_OPTION_ARITY_FLAG});
    EXPECT_EQ(defaults.value_type, uint32_t{COMMAND_OPTION_TYPE_NONE});
}

// The same file and line make the same site: the second handle finds the first one's record
// instead of adding another, so the list holds alpha once.
TEST_F(RegistryTest, SameSiteTwiceSharesOneRecordOwnedByTheFirstHandle) {
    command_option_t first({.short_name = 'a', .name = "alpha", .description = "first"}, "site.cpp", 10);
    command_option_t second({.short_name = 'a', .name = "alpha", .description = "first"}, "site.cpp", 10);
    EXPECT_EQ(first.record, second.record);
    // Ownership stays with the handle that created the record, not the later one.
    EXPECT_EQ(first.record->owner, &first);
    EXPECT_EQ(names_in_list_order(), std::vector<std::string>{"alpha"});
}

// alpha and beta both have short name 0, which does not count as a shared letter, so they register
// side by side.
TEST_F(RegistryTest, OptionsWithoutShortNamesOrWithDistinctNamesCoexist) {
    command_option_t alpha({.name = "alpha"}, "site.cpp", 1);
    command_option_t beta({.name = "beta"}, "site.cpp", 2);
    command_option_t gamma(
        {.short_name = 'g', .name = "gamma", .arity = COMMAND_OPTION_ARITY_ONE, .value_type = COMMAND_OPTION_TYPE_TEXT},
        "site.cpp", 3);
    EXPECT_EQ(names_in_list_order(), (std::vector<std::string>{"gamma", "beta", "alpha"}));
}

// A value arity without a value type, or a value type on a flag, is illegal. The message quotes
// the name and the file and line passed in.
TEST_F(RegistryTest, IllegalDefinitionsEndTheProcessNamingTheSite) {
    EXPECT_FATAL(
        command_option_t bad({.short_name = 'x', .name = "bad", .arity = COMMAND_OPTION_ARITY_ONE}, "where.cpp", 41),
        "ERROR: Illegal command 'bad' registered (file: 'where.cpp', line: 41)");
    EXPECT_FATAL(command_option_t bad({.short_name = 'x', .name = "bad", .value_type = COMMAND_OPTION_TYPE_TEXT},
                                      "where.cpp", 42),
                 "ERROR: Illegal command 'bad' registered (file: 'where.cpp', line: 42)");
}

// Each collision message names the new option first and the registered one second, each as short
// letter, slash, long name, with the letter left empty when there is none.
TEST_F(RegistryTest, CollisionsEndTheProcess) {
    command_option_t older({.short_name = 't',
                            .name = "threads",
                            .arity = COMMAND_OPTION_ARITY_ONE,
                            .value_type = COMMAND_OPTION_TYPE_UINT},
                           "a.cpp", 17);
    command_option_t plain({.name = "plain"}, "a.cpp", 18);
    // The same name from another line is another registration, not the same.
    EXPECT_FATAL(command_option_t again({.short_name = 'u',
                                         .name = "threads",
                                         .arity = COMMAND_OPTION_ARITY_ONE,
                                         .value_type = COMMAND_OPTION_TYPE_UINT},
                                        "a.cpp", 99),
                 "Command collision between 'u/threads' and 't/threads' found, aborted\n");
    // Different long names still collide when they share a short letter, here 't'.
    EXPECT_FATAL(command_option_t letter({.short_name = 't', .name = "tempo"}, "b.cpp", 1),
                 "Command collision between 't/tempo' and 't/threads' found, aborted\n");
    // Two options without a short letter collide on the long name alone, printed as '/plain'
    // twice.
    EXPECT_FATAL(command_option_t nameless({.name = "plain"}, "b.cpp", 2),
                 "Command collision between '/plain' and '/plain' found, aborted\n");
    // Names compare case-sensitively.
    command_option_t upper({.name = "PLAIN"}, "b.cpp", 3);
}

// command_option_find walks from the head and returns a handle to the first record with that name.
// A miss gives a handle whose record is null, which reports unset and zero values.
TEST_F(RegistryTest, FindReturnsTheFirstRecordOrAnEmptyHandle) {
    command_option_t alpha({.name = "alpha", .arity = COMMAND_OPTION_ARITY_ONE, .value_type = COMMAND_OPTION_TYPE_TEXT},
                           "site.cpp", 1);
    EXPECT_EQ(command_option_find("alpha").record, alpha.record);
    command_option_t missing = command_option_find("nothing");
    EXPECT_EQ(missing.record, nullptr);
    EXPECT_FALSE(missing.is_set());
    EXPECT_EQ(missing.value_count(), 0u);
}

// The host's own static initialisation registers into a head of its own.
class AdoptionTest : public RegistryTest {
  protected:
    // Parks the current head in library_ and starts an empty one, so the registrations that follow
    // build the host's list apart.
    void host_begins() {
        library_ = command_option_list;
        command_option_list = nullptr;
    }
    // Hands back the host's list and restores the parked head, so command_option_list and later
    // registrations again mean the library's list.
    command_option_record_t* host_ends() {
        command_option_record_t* host = command_option_list;
        command_option_list = library_;
        return host;
    }
    // Head of the library's list while the host's list is being built; it stays null until
    // host_begins runs.
    command_option_record_t* library_ = nullptr;
};

// Newest first, the host list is console, threads. The library list is console from lib.cpp,
// extra-two, extra-one, and threads, whose two handles share one record because they share a site.
TEST_F(AdoptionTest, SharedSitesMergeAndNewOptionsAppendInLibraryOrder) {
    host_begins();
    command_option_t host_threads({.short_name = 't',
                                   .name = "threads",
                                   .description = "host threads",
                                   .arity = COMMAND_OPTION_ARITY_ONE,
                                   .value_type = COMMAND_OPTION_TYPE_UINT},
                                  "reactor.cpp", 17);
    command_option_t host_console({.short_name = 'c', .name = "console", .description = "host console"}, "core.cpp", 5);
    command_option_record_t* host_list = host_ends();

    // Same site as host_threads but a different description: the site, not the text, decides that
    // the host's record is kept.
    command_option_t lib_threads({.short_name = 't',
                                  .name = "threads",
                                  .description = "lib threads",
                                  .arity = COMMAND_OPTION_ARITY_ONE,
                                  .value_type = COMMAND_OPTION_TYPE_UINT},
                                 "reactor.cpp", 17);
    command_option_t lib_threads_again({.short_name = 't',
                                        .name = "threads",
                                        .description = "lib threads",
                                        .arity = COMMAND_OPTION_ARITY_ONE,
                                        .value_type = COMMAND_OPTION_TYPE_UINT},
                                       "reactor.cpp", 17);
    command_option_t lib_first({.short_name = 'x', .name = "extra-one"}, "lib.cpp", 1);
    command_option_t lib_second({.name = "extra-two"}, "lib.cpp", 2);
    // The same name from another site stays a second record behind the host's.
    command_option_t lib_console({.name = "console", .description = "lib console"}, "lib.cpp", 3);

    // Set through the host handle before adoption, so reading 6 through lib_threads afterwards
    // shows that the library handles were pointed at the host's record.
    const uint64_t host_value = 6;
    host_threads.set_uints(&host_value, 1);

    // Adoption makes the host list the head and drops the library's threads record for the host's.
    // It appends the remaining library records after the host's in their list order, giving
    // console, threads, console, extra-two, extra-one.
    command_option_adopt(host_list);
    EXPECT_EQ(command_option_list, host_list);
    EXPECT_EQ(names_in_list_order(),
              (std::vector<std::string>{"console", "threads", "console", "extra-two", "extra-one"}));
    // Both library handles of the duplicate site now read the host's record.
    EXPECT_EQ(lib_threads.record, host_threads.record);
    EXPECT_EQ(lib_threads_again.record, host_threads.record);
    EXPECT_EQ(lib_threads.uint_at(0), 6u);
    // Both console records are in the list, and find stops at the host's, which comes first.
    EXPECT_EQ(command_option_find("console").record, host_console.record);
    // A record with no host counterpart keeps its library handle as owner.
    EXPECT_EQ(lib_first.record->owner, &lib_first);

    // A second start of the same image (shared_init called twice) finds its
    // records already in the shared list and must leave the list alone.
    command_option_adopt(host_list);
    EXPECT_EQ(command_option_list, host_list);
    EXPECT_EQ(names_in_list_order(),
              (std::vector<std::string>{"console", "threads", "console", "extra-two", "extra-one"}));
    EXPECT_EQ(lib_threads.uint_at(0), 6u);
}

// With no library records to merge, adoption leaves exactly the host's list as the head.
TEST_F(AdoptionTest, EmptyLibraryListTakesTheSharedHead) {
    host_begins();
    command_option_t host_only({.short_name = 'h', .name = "host-only"}, "host.cpp", 1);
    command_option_record_t* host_list = host_ends();
    command_option_adopt(host_list);
    EXPECT_EQ(command_option_list, host_list);
    EXPECT_EQ(names_in_list_order(), std::vector<std::string>{"host-only"});
}

}  // namespace

/*
 * Exercises the command_option_t handle that tests get from command_option_find: typed and indexed
 * reads, getters on an unset option, typed and string setters, the flag marker, taking and
 * restoring a value, and behaviour with and without the host's lock. Each test runs in the
 * OptionTest fixture, which clears every option's value first and puts every record back
 * afterwards. Setters return the list the option held before, and from then on that list belongs
 * to the caller, who frees it with command_option_values_destroy. Lists left on a record are freed
 * by the fixture's TearDown.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/command_option/option_test_support.h"

namespace {

using command_option_test::OptionTest;
using command_option_test::parse;
using command_option_test::values_of;
using Strings = std::vector<std::string>;

// Both handles are looked up by name for each test, so they share records with the library's core
// registry, whose values the fixture has cleared.
class HandleTest : public OptionTest {
  protected:
    command_option_t files = command_option_find("arg-file");   // arity 2, text
    command_option_t console = command_option_find("console");  // flag
};

TEST_F(HandleTest, TypedReadsOfFirstAndIndexedValues) {
    const char* texts[] = {"TRUE", "-12", "18446744073709551615", "true"};
    // The fixture left the option unset, so there is no previous list to hand back. Four values
    // are accepted here, so the setter is expected not to cut the list down to the option's arity.
    EXPECT_EQ(files.set_cstrings(texts, 4), nullptr);
    EXPECT_TRUE(files.is_set());
    EXPECT_EQ(files.value_count(), 4u);
    EXPECT_STREQ(files.value_at(2).c_str(), "18446744073709551615");
    EXPECT_FALSE(files.bool_at(0));  // case-sensitive
    EXPECT_TRUE(files.bool_at(3));
    EXPECT_EQ(files.int_at(1), -12);
    // The largest 64-bit unsigned value, given as decimal text, must read back without
    // overflowing.
    EXPECT_EQ(files.uint_at(2), UINT64_MAX);

    uint8_t flag = 7;
    // get_bool reads only the first value and returns true because the option is set, even though
    // that text converts to 0.
    EXPECT_TRUE(files.get_bool(flag));
    EXPECT_EQ(flag, 0);  // "TRUE" is not "true"
    option_text first;
    EXPECT_TRUE(files.get_string(first));
    EXPECT_STREQ(first.c_str(), "TRUE");
    const char* pointer = nullptr;
    EXPECT_TRUE(files.get_cstring(pointer));
    // The pointer equals the stored item's own buffer, so the getter hands out the list's bytes
    // rather than a copy.
    EXPECT_EQ(pointer, files.value_at(0).c_str());

    const char* one[] = {"1"};
    // Replacing the four-value list hands it back to the caller, who must free it as below.
    command_option_values_t* previous = files.set_cstrings(one, 1);
    EXPECT_TRUE(files.get_bool(flag));
    EXPECT_EQ(flag, 0);  // the digit one is not "true"
    command_option_values_destroy(previous);
}

// With no value at all, every getter returns false and must not write its output argument.
TEST_F(HandleTest, GettersOnAnUnsetOptionLeaveTheOutputAlone) {
    int64_t number = 42;
    uint64_t unsigned_number = 43;
    uint8_t flag = 44;
    const char* pointer = "untouched";
    option_text text("untouched");
    EXPECT_FALSE(files.get_int(number));
    EXPECT_FALSE(files.get_uint(unsigned_number));
    EXPECT_FALSE(files.get_bool(flag));
    EXPECT_FALSE(files.get_cstring(pointer));
    EXPECT_FALSE(files.get_string(text));
    EXPECT_EQ(number, 42);
    EXPECT_EQ(unsigned_number, 43u);
    EXPECT_EQ(flag, 44);
    EXPECT_STREQ(pointer, "untouched");
    EXPECT_STREQ(text.c_str(), "untouched");
    EXPECT_EQ(files.value_count(), 0u);
}

TEST_F(HandleTest, TypedSettersWriteTextsAndTypeAndHandBackThePrevious) {
    const char* original[] = {"kept"};
    EXPECT_EQ(files.set_cstrings(original, 1), nullptr);
    // Remembered so the test can check that the setter returns this exact list object.
    command_option_values_t* before = files.record->value;

    const uint8_t flags[] = {1, 0};
    command_option_values_t* previous = files.set_bools(flags, 2);
    EXPECT_EQ(previous, before);
    // The old list is neither freed nor rewritten, so its text is still readable through the
    // returned pointer.
    EXPECT_STREQ(previous->items[0].c_str(), "kept");  // untouched, still the caller's
    EXPECT_EQ(values_of(files), (Strings{"true", "false"}));
    EXPECT_EQ(files.record->value_type, uint32_t{COMMAND_OPTION_TYPE_BOOL});
    EXPECT_FALSE(files.bool_at(1));

    const uint64_t numbers[] = {0, 7, UINT64_MAX};
    // The list returned here is the one set_bools stored, hence the variable name.
    command_option_values_t* bools = files.set_uints(numbers, 3);
    EXPECT_EQ(files.value_count(), 3u);
    EXPECT_EQ(files.record->value_type, uint32_t{COMMAND_OPTION_TYPE_UINT});
    EXPECT_EQ(files.uint_at(2), UINT64_MAX);

    const int64_t signed_numbers[] = {INT64_MIN, -1};
    command_option_values_t* uints = files.set_ints(signed_numbers, 2);
    // INT64_MIN, the hardest value to format, is written in full with its sign.
    EXPECT_EQ(values_of(files), (Strings{"-9223372036854775808", "-1"}));
    EXPECT_EQ(files.record->value_type, uint32_t{COMMAND_OPTION_TYPE_INT});
    EXPECT_EQ(files.int_at(0), INT64_MIN);

    // Twenty texts: the typed setters' local list spills past 16 entries.
    std::vector<uint64_t> many(20);
    for (uint64_t i = 0; i < many.size(); ++i) many[i] = i * 1000003;
    command_option_values_t* ints = files.set_uints(many.data(), 20);
    // All twenty values, including those past the sixteenth, must read back unchanged.
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(files.uint_at(i), many[i]);

    // Only the replaced lists are freed here; the twenty-value list is still on the record and
    // TearDown releases it.
    for (command_option_values_t* list : {previous, bools, uints, ints}) command_option_values_destroy(list);
}

TEST_F(HandleTest, StringSettersCopyTheirSources) {
    const std::string long_text(50, 'L');
    // Fifty characters is over the inline limit, so the second source keeps its bytes on the heap.
    option_text texts[] = {option_text("a"), option_text(long_text.c_str())};
    command_option_values_destroy(files.set_strings(texts, 2));
    // Changing the source after the call must not show in the option, which proves the setter
    // copied the bytes.
    texts[1].data()[0] = 'X';
    EXPECT_EQ(values_of(files), (Strings{"a", long_text}));

    struct Row {
        char name[12];
        int padding;
    };
    // Each name sits at the start of a row, followed by an int; reading all three correctly shows
    // that the row size passed below is used as the stride.
    const Row table[] = {{"first", 1}, {"second", 2}, {"third", 3}};
    command_option_values_destroy(files.set_cstring_table(table, 3, sizeof(Row)));
    EXPECT_EQ(values_of(files), (Strings{"first", "second", "third"}));

    // A null array with a count of zero still installs a list, just an empty one.
    command_option_values_destroy(files.set_cstrings(nullptr, 0));
    EXPECT_TRUE(files.is_set());  // an empty list is still set
    EXPECT_EQ(files.value_count(), 0u);
}

TEST_F(HandleTest, FlagsAndTheFlagMarker) {
    // Giving the flag stores the flag marker. Since nothing was there before, nullptr comes back.
    EXPECT_EQ(console.set_flag(1), nullptr);
    EXPECT_TRUE(console.is_set());
    // Clearing the flag hands back the marker and leaves the value null, so the option reads as
    // unset.
    EXPECT_EQ(console.set_flag(0), COMMAND_OPTION_FLAG_GIVEN);
    EXPECT_FALSE(console.is_set());

    // The marker is never read as a list.
    EXPECT_EQ(files.set_flag(1), nullptr);
    EXPECT_TRUE(files.is_set());
    EXPECT_EQ(files.value_count(), 0u);
    // Reading past the end, or reading a flag, gives empty text and zero instead of failing.
    EXPECT_STREQ(files.value_at(0).c_str(), "");
    EXPECT_EQ(files.uint_at(0), 0u);
    const char* pointer = nullptr;
    EXPECT_TRUE(files.get_cstring(pointer));
    EXPECT_STREQ(pointer, "");
    const char* one[] = {"x"};
    // The value handed back here is the flag marker, so the destroy call receives the marker and
    // not a list.
    command_option_values_destroy(files.set_cstrings(one, 1));
    files.restore_value(COMMAND_OPTION_FLAG_GIVEN);  // releases the list
    EXPECT_EQ(files.record->value, COMMAND_OPTION_FLAG_GIVEN);
}

TEST_F(HandleTest, TakeAndRestoreGiveAScopedOverride) {
    ASSERT_EQ(parse({"-f", "x.args", "y.args", "--"}, false), 4);
    // take_value detaches the list and leaves the option unset; the caller holds the list until it
    // restores it.
    command_option_values_t* taken = files.take_value();
    EXPECT_FALSE(files.is_set());
    files.restore_value(taken);
    EXPECT_EQ(values_of(files), (Strings{"x.args", "y.args"}));

    const char* override_texts[] = {"override"};
    command_option_values_t* saved = files.set_cstrings(override_texts, 1);
    EXPECT_EQ(values_of(files), Strings{"override"});
    files.restore_value(saved);  // drops the override's list
    EXPECT_EQ(values_of(files), (Strings{"x.args", "y.args"}));
    files.restore_value(files.record->value);  // restoring what is there keeps it
    EXPECT_EQ(values_of(files), (Strings{"x.args", "y.args"}));
}

// A top-level parse clears every option's value, but lists already detached by take_value or
// returned by a setter belong to the caller and must survive it.
TEST_F(HandleTest, ListsHeldByCallersOutliveAResettingParse) {
    ASSERT_EQ(parse({"-f", "taken", "--"}, false), 3);
    command_option_values_t* taken = files.take_value();
    // This parse resets again; "taken" is no longer on the record, so only the record's own list
    // is cleared.
    ASSERT_EQ(parse({"-f", "replaced", "--"}, false), 3);
    const char* next[] = {"next"};
    // The setter returns the list that the second parse stored, so "replaced" now belongs to the
    // caller as well.
    command_option_values_t* previous = files.set_cstrings(next, 1);
    ASSERT_EQ(parse({"--"}, false), 1);  // resets and releases "next"
    // Under ASan a release of either held list would fail right here.
    EXPECT_STREQ(taken->items[0].c_str(), "taken");
    EXPECT_STREQ(previous->items[0].c_str(), "replaced");
    command_option_values_destroy(taken);
    command_option_values_destroy(previous);
}

TEST_F(HandleTest, BeforeSharedInitOperationsRunUnlocked) {
    // With no host context there is no option lock to take, and every operation below must still
    // work.
    shared_context = nullptr;  // as during static initialisation
    const uint64_t four = 4;
    command_option_values_destroy(files.set_uints(&four, 1));
    EXPECT_TRUE(files.is_set());
    EXPECT_EQ(files.uint_at(0), 4u);
    uint64_t out = 0;
    EXPECT_TRUE(files.get_uint(out));
    EXPECT_EQ(out, 4u);
    // A fresh lookup binds to the same record, so values set through one handle are seen through
    // the other.
    EXPECT_EQ(command_option_find("arg-file").record, files.record);
    command_option_values_destroy(files.take_value());
    EXPECT_EQ(parse({"-c"}, false), 1);
    EXPECT_TRUE(console.is_set());
    shared_context = &context_;
}

TEST_F(HandleTest, OperationsWaitForTheHostsOptionLock) {
    // The test holds the host's lock itself, so the writer thread's set_flag has to block on it.
    thread_mutex_lock(context_.option_lock);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        console.set_flag(1);
        done = true;
    });
    // After 50 ms the writer should still be waiting; this only catches a missing wait, it cannot
    // prove one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // Releasing the lock lets the blocked set_flag finish, and join then sees it done.
    thread_mutex_unlock(context_.option_lock);
    writer.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(console.is_set());
}

}  // namespace

// The error stack and its report, read line by line as the user acknowledges it in the host's
// message area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation_fixture.h"

using Lines = std::vector<std::string>;

// Adds nothing to the fixture but a suite name. The stack state read here (error_stack,
// error_level, trace_table, trace_total) is not local to a test, so a case that checks entry 0 or
// exact trace counts relies on starting with an empty stack.
class ErrorStackTest : public FoundationTest {};

TEST_F(ErrorStackTest, StartsWithEntryZeroFreeAndTheRestZero) {
    // Two conditions, so that both entry 0 and entry 1 hold old values for the reset to clear.
    UTL_ERROR_RAISE(1, 2, 4, 9, "dirty");
    UTL_ERROR_RAISE(1, 2, 4, 9, "dirtier");
    utl_error_reset();
    EXPECT_EQ(error_level, 0);
    EXPECT_EQ(trace_total, 0);
    EXPECT_EQ(error_stack[0].severity, 1);
    EXPECT_EQ(UTL_ERROR_PENDING(), 0);
    // Entry 0 is left out because a free entry there has severity 1, while the entries above it go
    // back to plain zero.
    for (int i = 1; i < ERROR_ENTRIES; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(error_stack[i].severity, 0);
        EXPECT_EQ(error_stack[i].code, 0);
        EXPECT_EQ(error_stack[i].trace_count, 0);
        EXPECT_EQ(error_stack[i].trace_start, 0);
    }
}

TEST_F(ErrorStackTest, ReportWithNothingRaisedShowsNothing) {
    UTL_ERROR_REPORT();
    EXPECT_TRUE(host.requests().empty());

    // Nor a second report right after a first one has cleared the stack.
    UTL_ERROR_RAISE(1, 2, 4, 3, "alloc_scene");
    UTL_ERROR_REPORT();
    // Forget what the first report showed, so that the check below sees only requests made by the
    // second.
    host.clear_requests();
    UTL_ERROR_REPORT();
    EXPECT_TRUE(host.requests().empty());
}

TEST_F(ErrorStackTest, OneFatalConditionWithTwoCallers) {
    // The four numbers are library, facility, severity and code: 1, 2, 4, 20 come out as PC,
    // GENERIC, F and NO_COMMPTR. The raiser's name becomes the first trace line, and each caller
    // adds its own after it.
    UTL_ERROR_RAISE(1, 2, 4, 20, "PC_GET_COMM_PTR");
    UTL_ERROR_ADD_TRACE("start_up");
    UTL_ERROR_ADD_TRACE("main");
    EXPECT_EQ(UTL_ERROR_PENDING(), 1);

    UTL_ERROR_REPORT();

    // Three texts for the condition, then one per trace name. Names after the first are indented
    // by 12 blanks, the width of "Traceback:  ", so that they line up.
    EXPECT_EQ(host.shown_texts(), (Lines{
                                      "\nPC-GENERIC-F-NO_COMMPTR\n",
                                      "UNABLE TO ACCESS APPLICATION AREA OF MEMORY",
                                      "\n",
                                      "Traceback:  PC_GET_COMM_PTR\n",
                                      "            start_up\n",
                                      "            main\n",
                                  }));
    // Each line on message line 3, acknowledged before the next is shown.
    std::vector<uint16_t> expected;
    // Six texts make twelve requests, strictly alternating; showing two lines before a wait would
    // fail here.
    for (int i = 0; i < 6; ++i) {
        expected.push_back(rec::SHOW_TEXT);
        expected.push_back(rec::WAIT_CONTINUE);
    }
    EXPECT_EQ(host.request_codes(), expected);
    for (const auto& line : host.transcript()) {
        if (line != "[wait for continue]") {
            EXPECT_EQ(line.rfind("[5,9] ", 0), 0u) << line;
        }
    }
    EXPECT_EQ(UTL_ERROR_PENDING(), 0);
    EXPECT_EQ(trace_total, 0);
    EXPECT_EQ(error_level, 0);
}

TEST_F(ErrorStackTest, TwoConditionsInARowAreReportedInOrder) {
    UTL_ERROR_RAISE(1, 2, 4, 9, "PC_FIND_ATOM> ATOMID = 61");
    UTL_ERROR_ADD_TRACE("pick_atom");
    UTL_ERROR_RAISE(1, 4, 4, 22, "spacefill_option");
    UTL_ERROR_ADD_TRACE("spacefill");
    EXPECT_EQ(error_level, 1);
    // The first condition took trace slots 0 and 1, so the names of the second begin at slot 2.
    EXPECT_EQ(error_stack[1].trace_start, 2);

    UTL_ERROR_REPORT();

    // "Traceback:" heads only the first name of the whole report; the second condition's names are
    // all indented.
    EXPECT_EQ(host.shown_texts(), (Lines{
                                      "\nPC-GENERIC-F-NULL_PTR\n",
                                      "ATTEMPT TO ACCESS NONEXISTENT MEMORY",
                                      "\n",
                                      "Traceback:  PC_FIND_ATOM> ATOMID = 61\n",
                                      "            pick_atom\n",
                                      "\nPC-EFILE-F-FILE_OPEN_ERROR\n",
                                      "ERROR OPENING FILE",
                                      "\n",
                                      "            spacefill_option\n",
                                      "            spacefill\n",
                                  }));
    EXPECT_EQ(host.waits(), 10);
    // Reported entries are left with severity 1, which marks them free, and not with the zero that
    // a reset gives entries above 0.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(error_stack[i].severity, 1);
        EXPECT_EQ(error_stack[i].code, 0);
        EXPECT_EQ(error_stack[i].trace_count, 0);
    }
    EXPECT_EQ(error_level, 0);
    EXPECT_EQ(trace_total, 0);

    // The cleared stack starts again at entry 0.
    UTL_ERROR_RAISE(1, 2, 4, 3, "again");
    EXPECT_EQ(error_level, 0);
    EXPECT_EQ(error_stack[0].trace_start, 0);
    EXPECT_EQ(trace_of(0), (Lines{"again"}));
}

TEST_F(ErrorStackTest, TraceWithNothingPendingIsAMishandledErrorWarning) {
    // With no condition to attach the name to, the call records one itself: severity 3, code 29,
    // with its own name ahead of the caller's.
    UTL_ERROR_ADD_TRACE("plot_picture");
    EXPECT_EQ(error_stack[0].severity, 3);
    EXPECT_EQ(error_stack[0].code, 29);
    EXPECT_EQ(trace_of(0), (Lines{"UTL_ERROR_ADD_TRACE", "plot_picture"}));

    UTL_ERROR_REPORT();
    EXPECT_EQ(host.shown_texts(), (Lines{
                                      "\nPC-GENERIC-W-MISHANDLED_ERROR\n",
                                      "MISHANDLED ERROR CONDITION IN PROGRAM CODE",
                                      "\n",
                                      "Traceback:  UTL_ERROR_ADD_TRACE\n",
                                      "            plot_picture\n",
                                  }));
}

TEST_F(ErrorStackTest, RaisingASuccessLeavesAMishandledErrorInItsPlace) {
    // Severity 1 marks an entry free, so the raise's own trace finds nothing pending.
    UTL_ERROR_RAISE(1, 2, 1, 3, "odd_caller");
    // The mishandled error takes the entry the raise had used, so the level does not move and code
    // 3 is replaced by 29.
    EXPECT_EQ(error_level, 0);
    EXPECT_EQ(error_stack[0].severity, 3);
    EXPECT_EQ(error_stack[0].code, 29);
    EXPECT_EQ(trace_of(0), (Lines{"UTL_ERROR_ADD_TRACE", "odd_caller"}));
}

TEST_F(ErrorStackTest, SeventhConditionIsNotRecordedButItsNameIs) {
    const int16_t codes[7] = {3, 9, 10, 11, 15, 20, 22};
    // The six entries take codes 3 to 20. The seventh raise, code 22, finds no entry, and its name
    // joins the trace of entry 5.
    for (int i = 0; i < 7; ++i) UTL_ERROR_RAISE(1, 2, 4, codes[i], ("raiser_" + std::to_string(i)).c_str());
    EXPECT_EQ(error_level, 5);
    EXPECT_EQ(error_stack[5].code, 20);
    EXPECT_EQ(trace_of(5), (Lines{"raiser_5", "raiser_6"}));

    UTL_ERROR_REPORT();
    const Lines& shown = host.shown_texts();
    // Six entries: condition, text, "\n" and one trace line each, and the extra name at the end.
    ASSERT_EQ(shown.size(), 6u * 4 + 1);
    // Five entries of four lines come first, so the sixth starts at index 5 * 4 = 20.
    EXPECT_EQ(shown[20], "\nPC-GENERIC-F-NO_COMMPTR\n");
    EXPECT_EQ(shown[23], "            raiser_5\n");
    EXPECT_EQ(shown[24], "            raiser_6\n");
    for (const auto& line : shown) EXPECT_EQ(line.find("FILE_OPEN_ERROR"), std::string::npos);
    EXPECT_EQ(error_level, 0);
    EXPECT_EQ(trace_total, 0);
}

TEST_F(ErrorStackTest, TraceNamesBeyondTwentyThreeAreDropped) {
    UTL_ERROR_RAISE(1, 2, 4, 9, "name_0");
    // With name_0 this makes 24 names for 23 usable slots: name_22 is the last one kept and
    // name_23 is dropped, leaving slot 23 empty.
    for (int i = 1; i < 24; ++i) UTL_ERROR_ADD_TRACE(("name_" + std::to_string(i)).c_str());
    EXPECT_EQ(trace_total, 23);
    EXPECT_EQ(error_stack[0].trace_count, 23);
    EXPECT_EQ(trace_table[23][0], '\0');

    // A condition raised on a full table is recorded, with no names of its own.
    UTL_ERROR_RAISE(1, 2, 4, 3, "late");
    EXPECT_EQ(error_level, 1);
    EXPECT_EQ(error_stack[1].trace_count, 0);

    UTL_ERROR_REPORT();
    const Lines& shown = host.shown_texts();
    // The first condition gives 3 lines and 23 names, the second only its 3 lines, so it starts at
    // index 26 and the report ends at 28.
    ASSERT_EQ(shown.size(), 3u + 23 + 3);
    EXPECT_EQ(shown[3], "Traceback:  name_0\n");
    EXPECT_EQ(shown[25], "            name_22\n");
    EXPECT_EQ(shown[26], "\nPC-GENERIC-F-NO_MEMORY\n");
    EXPECT_EQ(shown[28], "\n");
}

TEST_F(ErrorStackTest, LongTraceNamesAreCutTo37Characters) {
    const std::string longest(37, 'a');
    // The first name is 42 characters and loses its last five; the second is exactly 37 and must
    // stay whole, so both read back the same.
    UTL_ERROR_RAISE(1, 2, 4, 9, (longest + "bcdef").c_str());
    UTL_ERROR_ADD_TRACE(longest.c_str());
    EXPECT_EQ(trace_of(0), (Lines{longest, longest}));
    UTL_ERROR_REPORT();
    EXPECT_EQ(host.shown_texts()[3], "Traceback:  " + longest + "\n");
}

TEST_F(ErrorStackTest, NumbersTheCatalogueLacksPrintAsFallbacks) {
    // Unknown numbers print in hexadecimal: 99 as 63, 200 as C8, and the library -1 below as the
    // 16-bit FFFF. A severity outside 1 to 4 prints as an asterisk.
    UTL_ERROR_RAISE(0, 99, 7, 200, "somewhere");
    // Facility 5 and code 9 still get their names under an unknown library, but the message text
    // does not.
    UTL_ERROR_RAISE(-1, 5, 2, 9, "elsewhere");
    UTL_ERROR_REPORT();
    const Lines& shown = host.shown_texts();
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[0], "\n(Library 0)-(Facility 63)-*-(Error C8)\n");
    EXPECT_EQ(shown[1], "<No Message Available>");
    EXPECT_EQ(shown[4], "\n(Library FFFF)-MOL-I-NULL_PTR\n");
    EXPECT_EQ(shown[5], "<No Message Available>");
}

TEST_F(ErrorStackTest, SeverityNames) {
    struct Case {
        int16_t severity;
        const char* name;
    } cases[] = {{1, "S"}, {2, "I"}, {3, "W"}, {4, "F"}, {0, "*"}, {5, "*"}, {-1, "*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.severity);
        EXPECT_STREQ(UTL_ERROR_SEVERITY_NAME(c.severity), c.name);
    }
}

#pragma once
// How the launcher writes the arguments it forwards into the command line of the program it starts, for
// the two kinds of reader that the plain quoting rule (QuoteArgument, launch_plan.h) does not serve:
//
// - A program that reads its command line through the ANSI code page (GetCommandLineA, a narrow argv, as
//   the suite's own programs do) gets the system's best-fit form of the wide command line, in which
//   look-alikes turn into the characters that split it: a fullwidth quote U+FF02 into ", a fullwidth
//   backslash U+FF3C into \, an ideographic space U+3000 into a blank. An argument must split into the same
//   arguments there as for a program that reads the wide form.
// - A batch file is run by the command interpreter, which acts on & | < > ^ ( ) in the command line outside
//   quotes, and on % and line breaks anywhere.
//
// Arguments and results are UTF-8, as in TLaunchPlan.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kaldo {

// UTF-8 text as a program that reads it through the ANSI code page sees it, again as UTF-8
// (TPlatform::AnsiView).
using TAnsiView = std::function<std::string(const std::string&)>;

// The argument written so that both views split it into the same arguments, under the run-time rule of the
// suite's programs (SplitRuntimeArguments) and under the C run-time's (SplitMsvcArguments), and so that
// the wide view gives what the plain quoting rule gives. The plain form when it does; else the argument
// quoted whole, or with quotes put around each blank of either view. nullopt when none of them does.
std::optional<std::string> QuoteForBothViews(const std::string& argument, const TAnsiView& ansiView);

// The argument string for a program that is not a batch file: each argument by QuoteForBothViews and one
// blank. An argument that no quoting carries into both views alike is passed in its ANSI form: replaced by
// the arguments that an ANSI reader makes of its plain form (as the launcher forwarded them when it read
// its own command line through the ANSI code page), each in quotes from its start to just after its last
// blank when it holds one; these contain no look-alikes and no quotes, so both views see the same text,
// and a backslash at the end does not run on into the next argument for the C run-time. The (0-based) indexes of those arguments go to ansiForms.
std::string BuildArgumentStringForBothViews(const std::vector<std::string>& arguments, const TAnsiView& ansiView,
                                            std::vector<size_t>& ansiForms);

// The argument written for the command interpreter that runs a batch file: as it is when it holds only
// letters, digits and - _ . : \ / + @ # $, else in double quotes, inside which the interpreter acts on
// nothing but % and line breaks. nullopt when it cannot be passed safely: it holds %, a double quote, or a
// control character other than a tab.
std::optional<std::string> QuoteForBatch(const std::string& argument);

// The argument string for a batch file (QuoteForBatch, each followed by one blank); nullopt when an
// argument cannot be passed safely.
std::optional<std::string> BuildBatchArgumentString(const std::vector<std::string>& arguments);

}  // namespace kaldo

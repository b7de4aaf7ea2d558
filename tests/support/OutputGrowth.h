#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace testsupport {

// How much a text file a program writes (its log, its standard error) grew from a mark on: in
// whole lines and in bytes, and in lines by kind, a kind being the line with its numbers
// (times, addresses, counts) made alike and without the note of how many like it were not
// logged.
class OutputGrowth {
public:
    struct Measure {
        size_t lines = 0;
        size_t bytes = 0;
        std::map<std::string, int> linesByKind;

        // The most lines of one kind.
        int mostOfOneKind() const;
        // Each kind with its count, the most common first, for a test's message.
        std::string describe() const;
    };

    // Marks where the file ends now (a file not there yet has its mark at its start).
    explicit OutputGrowth(std::string path);
    void mark();
    // What was added since the mark.
    Measure measure() const;

    static std::string kindOf(const std::string& line);

private:
    std::string mPath;
    size_t mMark = 0;
};

} // namespace testsupport

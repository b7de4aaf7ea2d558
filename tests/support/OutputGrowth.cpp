#include "support/OutputGrowth.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

namespace testsupport {

OutputGrowth::OutputGrowth(std::string path) : mPath(std::move(path))
{
    mark();
}

void OutputGrowth::mark()
{
    mMark = readFile(mPath).size();
}

OutputGrowth::Measure OutputGrowth::measure() const
{
    const std::string text = readFile(mPath);
    Measure measure;
    if (text.size() <= mMark)
        return measure;
    measure.bytes = text.size() - mMark;
    std::istringstream added(text.substr(mMark));
    std::string line;
    while (std::getline(added, line)) {
        // A line still being written is counted once it is whole.
        if (added.eof())
            break;
        ++measure.lines;
        ++measure.linesByKind[kindOf(line)];
    }
    return measure;
}

std::string OutputGrowth::kindOf(const std::string& line)
{
    static const std::regex note(R"( \(\d+ (more like it|others)( and \d+ others)? not logged\)$)");
    static const std::regex number(R"(\d+)");
    return std::regex_replace(std::regex_replace(line, note, ""), number, "#");
}

int OutputGrowth::Measure::mostOfOneKind() const
{
    int most = 0;
    for (const auto& kind : linesByKind)
        most = std::max(most, kind.second);
    return most;
}

std::string OutputGrowth::Measure::describe() const
{
    std::vector<std::pair<int, std::string>> kinds;
    for (const auto& kind : linesByKind)
        kinds.emplace_back(kind.second, kind.first);
    std::sort(kinds.rbegin(), kinds.rend());
    std::ostringstream text;
    text << lines << " lines, " << bytes << " bytes";
    for (size_t index = 0; index < kinds.size() && index < 10; ++index)
        text << "\n    " << kinds[index].first << " x " << kinds[index].second.substr(0, 200);
    if (kinds.size() > 10)
        text << "\n    and " << kinds.size() - 10 << " kinds more";
    return text.str();
}

} // namespace testsupport

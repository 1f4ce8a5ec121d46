// What both kinds of review diff share: the stretch of lines shown around a flagged region, and the
// merge of a before listing with the suggested replacement texts into a renumbered after listing.
#include "diff.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace diff {
namespace {

py::list numbered_line(long long number, py::handle text) {
    py::list row;
    row.append(py::int_(number));
    row.append(text);
    return row;
}

// The flagged region with `margin` lines of context on each side, clipped to the file.
py::list get_diff_range(long long token_start, long long token_end, long long line_count, bool expand) {
    py::list numbers;
    if (line_count == 1) {
        numbers.append(py::int_(1));
        return numbers;
    }
    long long margin = expand ? 2 : 0;
    long long first = std::max(1LL, token_start - margin);
    long long last = std::min(line_count, token_end + margin);
    for (long long number = first; number <= last; ++number) numbers.append(py::int_(number));
    return numbers;
}

// The first span to claim a line wins; source rows of the lines a span covers give way to it. Line
// numbers then move down by the lines each span adds (its text's lines less the lines it replaces),
// and are never pulled up by a span that replaces more lines than it holds, so the source lines after
// a fix keep numbers a reviewer can find.
py::tuple get_diff_before_after(py::object before, py::object suggestions) {
    std::vector<std::pair<long long, long long>> covered;
    auto is_covered = [&covered](long long number) {
        for (const auto &span : covered)
            if (span.first <= number && number <= span.second) return true;
        return false;
    };

    py::list entries;
    for (py::handle suggestion : suggestions) {
        py::sequence span = py::reinterpret_borrow<py::sequence>(suggestion);
        long long start = span[0].cast<long long>(), end = span[1].cast<long long>();
        if (is_covered(start)) continue;
        // A span that ends before it starts covers nothing and is counted as one line.
        entries.append(py::make_tuple(span[0], span[2], py::int_(std::max(1LL, end - start + 1))));
        covered.emplace_back(start, end);
    }
    for (py::handle row : before) {
        py::sequence numbered = py::reinterpret_borrow<py::sequence>(row);
        if (!is_covered(numbered[0].cast<long long>()))
            entries.append(py::make_tuple(numbered[0], numbered[1], py::int_(1)));
    }
    // By line number, and by text where two entries share one (a span that ends before it starts).
    entries.attr("sort")();

    py::list after;
    long long offset = 0;
    for (py::handle entry : entries) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(entry);
        long long number = pair[0].cast<long long>(), replaced = pair[2].cast<long long>();
        py::list pieces = pair[1].attr("split")("\n");
        long long index = 0;
        for (py::handle piece : pieces) after.append(numbered_line(number + offset + index++, piece));
        offset += std::max(0LL, index - replaced);
    }
    return py::make_tuple(before, after);
}

}  // namespace

void init_listing(py::module_ &m) {
    qm::def(m, "get_diff_range", &get_diff_range, py::arg("token_start"), py::arg("token_end"), py::arg("line_count"),
            py::arg("expand") = true);
    qm::def(m, "get_diff_before_after", &get_diff_before_after, py::arg("before"), py::arg("suggestions"));
}

}  // namespace diff

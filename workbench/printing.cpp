// Pagination of the program text for printing.
//
// A page is L lines. With headers and footers, each page starts with the
// header at line 1, text from line 3, and ends with the footer at line L
// once the text reaches line L - 2. Without them only the first page has
// the header and pages are filled to line L; the last page gets the footer
// at line L when its text ends above line L - 2.
#include "workbench/printing.h"

#include <cstdio>

namespace orvane {
namespace {

constexpr int kHeaderGap = 2;    // the header, then a blank line
constexpr int kPageOverhead = 4;  // header, blank, blank, footer

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int lines_per_page(int page_height, int line_height) {
    if (line_height <= 0) return kMinLinesPerPage;
    int lines = page_height / line_height - 1;
    return lines < kMinLinesPerPage ? kMinLinesPerPage : lines;
}

int total_pages(int line_count, int lines) {
    if (lines < kMinLinesPerPage) lines = kMinLinesPerPage;
    return line_count / (lines - kPageOverhead) + 1;
}

std::string print_date_text(const std::tm& t) {
    char out[64];
    std::snprintf(out, sizeof out, "%s %s %2d %02d:%02d:%02d %4d", kWeekdays[(t.tm_wday % 7 + 7) % 7],
                  kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return out;
}

std::string print_header(const std::string& name, const std::string& date, int page, int total) {
    return name + " printed " + date + " - page " + std::to_string(unsigned(page)) + " of " +
           std::to_string(unsigned(total)) + ".";
}

std::string print_line(const std::string& line, int tabs) {
    if (tabs <= 0) tabs = kDefaultPrintTabs;
    std::string out;
    const size_t n = line.size() < kPrintLineChars ? line.size() : kPrintLineChars;
    for (size_t k = 0; k < n; ++k) {
        if (line[k] == '\t') out.append(size_t(tabs) - out.size() % size_t(tabs), ' ');
        else out += line[k];
    }
    return out;
}

bool print_copy(const std::string& text, const PrintLayout& layout, PageSink* sink) {
    const int L = layout.lines_per_page < kMinLinesPerPage ? kMinLinesPerPage : layout.lines_per_page;
    int line_count = 1;
    for (char c : text) line_count += c == '\n';
    const int total = total_pages(line_count, L);
    int page = 1;
    int y = 1;
    sink->line(y, print_header(layout.name, layout.date, page, total));
    y += kHeaderGap;

    size_t begin = 0;
    for (int k = 0; k < line_count; ++k) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        sink->line(y++, print_line(text.substr(begin, end - begin), layout.tabs));
        begin = end + 1;
        if (layout.head_and_foot && y > L - 2) {
            sink->line(++y, kPrintFooter);
            if (!sink->end_page()) return false;
            ++page;
            y = 1;
            sink->line(y, print_header(layout.name, layout.date, page, total));
            y += kHeaderGap;
        } else if (!layout.head_and_foot && y > L) {
            if (!sink->end_page()) return false;
            ++page;
            y = 1;
        }
    }
    // With footers on, the last page has one too, also when its text ends
    // just above the footer's room.
    if (layout.head_and_foot || y < L - 2) sink->line(L, kPrintFooter);
    return sink->end_page();
}

}  // namespace orvane

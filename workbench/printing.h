// Pagination of the program text for printing, without widgets: lines per
// page from the page and the font, the page count of the header, the
// header, footer and date texts, and the layout of each copy's pages, which
// goes to a PageSink (the printer, or a test's record of the pages).
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace orvane {

constexpr int kMinLinesPerPage = 5;      // room for the header, a text line and the footer
constexpr size_t kPrintLineChars = 255;  // an editor line prints up to this many characters
constexpr int kDefaultPrintTabs = 5;
constexpr size_t kPrintDocNameChars = 14;  // the job's document name
constexpr const char* kPrintFooter = "Zendrik' REXX for Windows.";

// Lines per page L: the page's height over the line height, less one; never
// below kMinLinesPerPage, so that every page has a text line and the page
// count never divides by zero.
int lines_per_page(int page_height, int line_height);
// The page count T the headers show: line count / (L - 4) + 1.
int total_pages(int line_count, int lines_per_page);
// The local date and time as 24 characters: "Fri Jan  1 19:14:13 2027".
std::string print_date_text(const std::tm& local);
std::string print_header(const std::string& name, const std::string& date, int page, int total);
// A line as printed: at most kPrintLineChars characters, tabs expanded to
// the next multiple of `tabs` columns.
std::string print_line(const std::string& line, int tabs);

// Receives the pages of a job. Line y of a page is printed at y line heights.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void line(int y, const std::string& text) = 0;
    // Ends the page; false stops the job (printer error or cancel).
    virtual bool end_page() = 0;
};

struct PrintLayout {
    std::string name;        // display name
    std::string date;        // print_date_text
    int lines_per_page = 0;  // L
    int tabs = kDefaultPrintTabs;
    bool head_and_foot = false;  // PrintHeadAndFoot
};

// Lays out one copy of the text ("\n" lines) onto the sink, its pages
// numbered from 1; false when the sink stopped the job.
bool print_copy(const std::string& text, const PrintLayout& layout, PageSink* sink);

}  // namespace orvane

#pragma once
#include <QList>

namespace ravset {

// Where each log line goes when the log is printed: the first page holds lines 0..35 at
// rows 0..35, every further page the next 35 lines at rows 1..35. A page is started only
// for lines that are left to print, so a log that exactly fills its pages gets no empty one.
struct PrintedLine {
    int page = 0;
    int row = 0;
};

constexpr int kLinesPerFurtherPage = 35;

inline PrintedLine LogPrintPosition(int line)
{
    if (line <= kLinesPerFurtherPage)
        return {0, line};
    const int later = line - 1; // lines 36.. start the second page at row 1
    return {later / kLinesPerFurtherPage, later % kLinesPerFurtherPage + 1};
}

// Number of pages for `lineCount` lines (an empty log still prints its header page).
inline int LogPrintPageCount(int lineCount)
{
    return lineCount <= 0 ? 1 : LogPrintPosition(lineCount - 1).page + 1;
}

} // namespace ravset

#ifndef BENCH_SCALELOAD_H
#define BENCH_SCALELOAD_H

#include <QString>

// One load of the scale section: how many links of how many tags, how often
// they are polled, and what the bench changes meanwhile.
struct ScaleLoad
{
    QString key;              // in figure ids: "saturated", "steady", "changes"
    QString title;            // in figure titles
    int links = 1;
    int tags_per_link = 1024; // D 0 onwards, one u16 each; the last one is writable
    int poll_ms = 1;
    double changes_per_s = 0; // values the bench changes in the PLCs' memory each second
    int run_words = 1;        // adjacent values one change request writes
    double sets_per_s = 0;    // set messages of the writable tags each second
    int warmup_ms = 3000;
    int measure_ms = 10000;

    // The tags the bench changes: all but the writable one.
    int changeableTags() const { return tags_per_link - 1; }
};

#endif // BENCH_SCALELOAD_H

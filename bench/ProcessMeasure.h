// Whole processes measured: their time, the processor time they took and their peak resident set,
// read when they end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Measured {
    bool succeeded = false;
    double seconds = 0;
    double userSeconds = 0;    // processor time in the program itself, all its threads
    double systemSeconds = 0;  // processor time in the kernel on its behalf (files, reads)
    double peakMegabytes = 0;
};

// Runs `arguments` (the program first) with its output sent to `log`, and measures it.
Measured RunMeasured(const std::vector<std::string>& arguments, const std::string& log);

// Runs `work` in this process and measures its time and processor time (it has no peak of its
// own); it succeeded when `work` returns true.
Measured MeasureHere(const std::function<bool()>& work);

} // namespace bench

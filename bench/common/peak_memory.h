#pragma once

namespace scrivlet::bench {

// Forgets the peak resident size so far, so the next reading covers one job.
void reset_peak_rss();

// The process's peak resident size in MiB since start or the last reset.
double peak_rss_mib();

} // namespace scrivlet::bench

#pragma once

namespace vekt {

// The fixed waits of a harvest run, in milliseconds. The defaults are what a
// real run uses: they space the requests to the marketplace and give the
// threads time to settle. Tests set them to zero so that a run takes only as
// long as its requests. Every wait ends early when the harvest is aborted.
struct RunPauses {
    int controlStartMs = 1000;     // control thread: before it first hands out an item
    int controlEndMs = 1000;       // control thread: after its last look at the list
    int shopReaderEndMs = 1000;    // shop reader: after its end event
    int beforeCounterMs = 200;     // item downloader: before each of the two counter requests
    int afterCountersMs = 100;     // item downloader: after the counters are read
    int afterFirstReviewsMs = 10;  // after a first review page that holds reviews
    int afterDownloadDoneMs = 20;  // item downloader: after its end event
    // Before the one retry of a list or item page whose connection was
    // refused or dropped: as long as the first wait after a block.
    int connectionRetryMs = 5000;
    // How long a fetch of the run waits for the server to send anything
    // (and, twice this, for its whole answer) before it fails as timed out.
    // Not a pause, but a wait all the same; tests make it short.
    int readTimeoutMs = 60000;

    // No fixed waits at all; the read time-out stays.
    static constexpr RunPauses None() { return {0, 0, 0, 0, 0, 0, 0, 0}; }

    friend bool operator==(const RunPauses&, const RunPauses&) = default;
};

}  // namespace vekt

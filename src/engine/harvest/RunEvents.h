#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harvest/HarvestMessages.h"
#include "harvest/UiChannel.h"

namespace vekt {

struct RunState;

// The events that a run's workers hand to the run object.

struct RunEventTypes {
    static QEvent::Type Log();
    static QEvent::Type AppendItems();
    static QEvent::Type WorkerEnded();
};

class LogEvent : public SyncEvent {
public:
    explicit LogEvent(std::string text) : SyncEvent(RunEventTypes::Log()), text(std::move(text)) {}
    std::string text;  // UTF-8
};

class AppendItemsEvent : public SyncEvent {
public:
    AppendItemsEvent(std::shared_ptr<RunState> run, std::vector<std::string> ids)
        : SyncEvent(RunEventTypes::AppendItems()), run(std::move(run)), ids(std::move(ids)) {}
    std::shared_ptr<RunState> run;
    std::vector<std::string> ids;
};

class ShopReaderDoneEvent : public SyncEvent {
public:
    ShopReaderDoneEvent(std::shared_ptr<RunState> run, ShopReaderResult result)
        : SyncEvent(WM_SHOP_READER_DONE), run(std::move(run)), result(result) {}
    std::shared_ptr<RunState> run;
    ShopReaderResult result;
};

class DownloadDoneEvent : public QEvent {
public:
    explicit DownloadDoneEvent(std::shared_ptr<RunState> run)
        : QEvent(WM_DOWNLOAD_DONE), run(std::move(run)) {}
    std::shared_ptr<RunState> run;
};

// A worker thread of any run has returned from its body.
class WorkerEndedEvent : public QEvent {
public:
    WorkerEndedEvent() : QEvent(RunEventTypes::WorkerEnded()) {}
};

}  // namespace vekt

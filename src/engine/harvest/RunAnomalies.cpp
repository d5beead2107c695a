#include "harvest/RunAnomalies.h"

namespace vekt {

std::vector<std::string> RunAnomalies(const SnapshotFigures& run,
                                      const std::optional<SnapshotFigures>& previous) {
    std::vector<std::string> warnings;
    if (run.items > 0 && run.itemsWithPrice == 0)
        warnings.push_back("警告:读到的" + std::to_string(run.items) + "个宝贝价格全部为0");
    if (!previous) return warnings;
    if (run.items > 0 && run.sales30d == 0 && previous->sales30d > 0)
        warnings.push_back("警告:所有宝贝的30天销量都是0,上次完整采集的销量为" +
                           std::to_string(previous->sales30d));
    if (run.items * 2 < previous->items)
        warnings.push_back("警告:只读到" + std::to_string(run.items) + "个宝贝,不到上次完整采集(" +
                           std::to_string(previous->items) + "个)的一半");
    return warnings;
}

}  // namespace vekt

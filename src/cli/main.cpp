// vekt-harvest: the harvest engine without windows.
#include <cstdio>
#include <cstring>
#include <string>

#include "store/Database.h"
#include "store/StoreError.h"

namespace {

int InitDatabase(const std::string& path) {
    try {
        vekt::Database::CreateFile(path);
    } catch (const vekt::StoreError& e) {
        std::fprintf(stderr, "vekt-harvest: cannot create the database %s: %s\n", path.c_str(),
                     e.what());
        return 1;
    }
    std::printf("created the empty database %s\n", path.c_str());
    return 0;
}

void PrintUsage() {
    std::fprintf(stderr, "usage: vekt-harvest --init-db FILE\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--init-db") == 0) return InitDatabase(argv[2]);
    PrintUsage();
    return 2;
}

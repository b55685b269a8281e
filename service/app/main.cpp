// Velmorad: the label print service.
#include "service/ServiceMain.h"

int main(int argc, char* argv[]) {
    return ServiceEntry(argc, argv);
}

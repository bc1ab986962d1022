#include "job_loop.h"

int main(int argc, char** argv) {
    return FilterMain(argc, argv);
}

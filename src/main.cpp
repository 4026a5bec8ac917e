#include "browser/program.h"

int main() { return pipkin::RunProgram(); }

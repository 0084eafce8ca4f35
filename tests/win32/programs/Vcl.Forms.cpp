// The same Forms, as Delphi XE2 and later name the VCL's units: with their scope. The
// generated MAP takes a unit's name from its object file, so the unit is this file.
#include "Forms.cpp"

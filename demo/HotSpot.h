#pragma once
unsigned CrunchNumbers(unsigned seed, int rounds);

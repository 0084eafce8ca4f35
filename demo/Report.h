#pragma once
unsigned SummarizeResults(unsigned seed, int rounds);

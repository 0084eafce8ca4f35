/*
 * Folds each step's index into state, so the result depends on order.
 */
#pragma once
unsigned SummarizeResults(unsigned state, int rounds);

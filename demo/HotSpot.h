/*
 * Scrambles state by integer arithmetic; zero or negative rounds return it unchanged.
 */
#pragma once
unsigned CrunchNumbers(unsigned state, int rounds);

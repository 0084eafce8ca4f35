/*
 * Mixes state ownRounds times, then passes the result through CrunchNumbers for hotRounds.
 */
#pragma once
unsigned ProcessBlock(unsigned state, int ownRounds, int hotRounds);

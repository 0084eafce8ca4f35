#pragma once
unsigned ProcessBlock(unsigned seed, int ownRounds, int hotRounds);

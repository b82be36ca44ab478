/*
** The listings of kept directories: one open-addressed table holds the
** names of every listed directory, as (listing number, hash of the name in
** upper case, how many names of the directory have that hash). A listing
** that is dropped leaves its keys behind until the table is cleared. A key
** found may be another name of the same hash: only a scan then tells. A
** name removed leaves its key while another name of that hash is there (a
** case twin, or a name that merely hashes the same).
*/
#include <string.h>

#include "platform/beneath_linux_internal.h"
#include "dos/dos_string.h"

enum {
    ListingBitsMin = 10,  /* the table starts with 2^10 names' room */
    ListingBitsMax = 17,
    EmptyKey = 0,
    RemovedKey = 1,
    /* A key: the listing above bit 49, the hash above bit 17, the count
    ** below. Every name added counts towards the table's fill, so no count
    ** reaches 2^17. */
    CountBits = 17,
    HashShift = CountBits,
    ListingShift = 32 + CountBits,
    ListingNumbers = 1 << (64 - ListingShift)
};

typedef struct ListingState {
    uint64_t table[1 << ListingBitsMax]; /* the keys, EmptyKey and RemovedKey */
    int growth;           /* the table has 2^(ListingBitsMin + growth) places in use */
    unsigned used;        /* names added and removed marks since the table was cleared */
    unsigned lastListing; /* the number of the last listing begun, below ListingNumbers */
} ListingState;

static ListingState listings;

static int listingBits(void) { return ListingBitsMin + listings.growth; }

static uint64_t listingKey(unsigned listing, const char* name)
{
    uint32_t hash = 2166136261u;
    for (; *name; name++) hash = (hash ^ upperCaseChar((uint8_t)*name)) * 16777619u;
    return (uint64_t)listing << ListingShift | (uint64_t)hash << HashShift;
}

/* The key's place, or the first free one on its way. */
static uint64_t* listingPlace(uint64_t key)
{
    uint32_t mask = (1u << listingBits()) - 1, at = (uint32_t)(key * 0x9E3779B97F4A7C15ull >> 40) & mask;
    uint64_t* freePlace = 0;
    for (;; at = (at + 1) & mask) {
        uint64_t* place = &listings.table[at];
        if (*place >> CountBits == key >> CountBits) return place;
        if (*place == RemovedKey && !freePlace) freePlace = place;
        if (*place == EmptyKey) return freePlace ? freePlace : place;
    }
}

/* A number used again may meet keys that an old listing left: they can
** only make a name look present. */
unsigned newListing(void)
{
    if (++listings.lastListing == ListingNumbers) listings.lastListing = 1;
    return listings.lastListing;
}

bool listingHas(unsigned listing, const char* name)
{
    uint64_t key = listingKey(listing, name);
    return *listingPlace(key) > key;
}

void listingRemove(unsigned listing, const char* name)
{
    uint64_t key = listingKey(listing, name);
    uint64_t* place = listingPlace(key);
    if (*place > key) *place = *place - 1 == key ? (uint64_t)RemovedKey : *place - 1;
}

void clearListings(void)
{
    memset(listings.table, 0, sizeof(uint64_t) << listingBits());
    listings.used = 0;
}

bool listingAdd(unsigned listing, const char* name)
{
    if ((listings.used + 1) * 4 > (3u << listingBits())) {
        if (listingBits() < ListingBitsMax) listings.growth++;
        clearListings();
        return false;
    }
    listings.used++;
    uint64_t key = listingKey(listing, name);
    uint64_t* place = listingPlace(key);
    *place = (*place > key ? *place : key) + 1;
    return true;
}

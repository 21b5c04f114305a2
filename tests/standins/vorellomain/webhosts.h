// Hand-laid objects of the stand-in main module for the web-page script
// object and the login check (see webhosts.cpp).
#pragma once
#include <windows.h>

#include <atomic>

IUnknown* StandinNewApiCli(std::atomic<long>* live);
IUnknown* StandinNewOthers(std::atomic<long>* live);
void StandinResetWebHosts();
// The account's login record, laid out as the main module keeps it.
void* StandinLoginRecord();

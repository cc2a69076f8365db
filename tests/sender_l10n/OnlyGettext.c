/* A translation library that offers gettext and nothing else. */
char* gettext(const char* msgid) {
  (void)msgid;
  return (char*)"from the partial library";
}

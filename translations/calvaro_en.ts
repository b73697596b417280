<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="it">
<context>
    <name>Calvaro</name>
    <message>
        <source>Qui a destra compaiono gli attributi del file selezionato:</source>
        <translation>The attributes of the chosen file appear on the right:</translation>
    </message>
    <message>
        <source>Dipendenze da altri files:</source>
        <translation>Dependencies on other files:</translation>
    </message>
    <message>
        <source>Informazioni sulla versione:</source>
        <translation>Version information:</translation>
    </message>
    <message>
        <source>Sola Lettura</source>
        <translation>Read Only</translation>
    </message>
    <message>
        <source>Nascosto</source>
        <translation>Hidden</translation>
    </message>
    <message>
        <source>di Sistema</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Cartella</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Archivio</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Normale</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Temporaneo</source>
        <translation>Temporary</translation>
    </message>
    <message>
        <source>Compresso</source>
        <translation>Compressed</translation>
    </message>
    <message>
        <source>Permesso negato</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>File o cartella inesistente</source>
        <translation>No such file or folder</translation>
    </message>
    <message>
        <source>Un elemento del percorso non è una cartella</source>
        <translation>A part of the path is not a folder</translation>
    </message>
    <message>
        <source>È una cartella</source>
        <translation>Is a folder</translation>
    </message>
    <message>
        <source>Non è un file regolare</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>Errore di lettura del disco</source>
        <translation>Disk read error</translation>
    </message>
    <message>
        <source>Troppi collegamenti simbolici</source>
        <translation>Too many symbolic links</translation>
    </message>
    <message>
        <source>Nome troppo lungo</source>
        <translation>Name too long</translation>
    </message>
    <message>
        <source>Troppi file aperti</source>
        <translation>Too many open files</translation>
    </message>
    <message>
        <source>Memoria insufficiente</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>Dispositivo non disponibile</source>
        <translation>Device not available</translation>
    </message>
    <message>
        <source>File in uso</source>
        <translation>File in use</translation>
    </message>
    <message>
        <source>Risorsa temporaneamente non disponibile</source>
        <translation>Resource temporarily unavailable</translation>
    </message>
    <message>
        <source>File non più valido sul file system di rete</source>
        <translation>File no longer valid on the network file system</translation>
    </message>
    <message>
        <source>Valore troppo grande</source>
        <translation>Value too large</translation>
    </message>
    <message>
        <source>Descrittore di file non valido</source>
        <translation>Bad file descriptor</translation>
    </message>
    <message>
        <source>Spazio esaurito sul dispositivo</source>
        <translation>No space left on the device</translation>
    </message>
    <message>
        <source>Quota del disco superata</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>File troppo grande</source>
        <translation>File too large</translation>
    </message>
    <message>
        <source>Pipe interrotta</source>
        <translation>Broken pipe</translation>
    </message>
    <message>
        <source>Errore di sistema %1</source>
        <translation>System error %1</translation>
    </message>
    <message>
        <source>nella cartella del file</source>
        <translation>in the file&apos;s folder</translation>
    </message>
    <message>
        <source>di sistema: </source>
        <translation>system: </translation>
    </message>
    <message>
        <source>di sistema</source>
        <translation>system</translation>
    </message>
    <message>
        <source>insieme di API virtuale</source>
        <translation>virtual API set</translation>
    </message>
    <message>
        <source>mancante</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>in una cartella di ricerca: </source>
        <translation>in a search folder: </translation>
    </message>
    <message>
        <source>in una cartella di ricerca</source>
        <translation>in a search folder</translation>
    </message>
    <message>
        <source>per un&apos;altra architettura</source>
        <translation>for another architecture</translation>
    </message>
    <message>
        <source>mancano funzioni</source>
        <translation>functions missing</translation>
    </message>
    <message>
        <source>non cercato</source>
        <translation>not searched</translation>
    </message>
    <message>
        <source>prefisso Wine </source>
        <translation>Wine prefix </translation>
    </message>
    <message>
        <source>installazione Windows </source>
        <translation>Windows installation </translation>
    </message>
    <message>
        <source>nessuna cartella di sistema Windows trovata</source>
        <translation>no Windows system folder found</translation>
    </message>
    <message>
        <source>Nessun modulo mancante</source>
        <translation>No module missing</translation>
    </message>
    <message>
        <source>1 modulo mancante</source>
        <translation>1 module missing</translation>
    </message>
    <message>
        <source> moduli mancanti</source>
        <translation> modules missing</translation>
    </message>
    <message>
        <source>1 nome solo nel testo non trovato</source>
        <translation>1 text-only name not found</translation>
    </message>
    <message>
        <source> nomi solo nel testo non trovati</source>
        <translation> text-only names not found</translation>
    </message>
    <message>
        <source>importato</source>
        <translation>imported</translation>
    </message>
    <message>
        <source>importato in ritardo</source>
        <translation>delay-imported</translation>
    </message>
    <message>
        <source>nome del file stesso</source>
        <translation>the file&apos;s own name</translation>
    </message>
    <message>
        <source>solo nel testo</source>
        <translation>only in the text</translation>
    </message>
    <message>
        <source>macchina </source>
        <translation>machine </translation>
    </message>
    <message>
        <source>, libreria</source>
        <translation>, library</translation>
    </message>
    <message>
        <source>, programma</source>
        <translation>, program</translation>
    </message>
    <message>
        <source>manca 1 funzione: </source>
        <translation>1 function missing: </translation>
    </message>
    <message>
        <source>mancano %1 funzioni: </source>
        <translation>%1 functions missing: </translation>
    </message>
    <message>
        <source>Cartelle cercate:</source>
        <translation>Folders searched:</translation>
    </message>
    <message>
        <source>Percorso del file:    </source>
        <translation>File path:            </translation>
    </message>
    <message>
        <source>Nome del file:        </source>
        <translation>File name:            </translation>
    </message>
    <message>
        <source>Estensione del file:    </source>
        <translation>File extension:       </translation>
    </message>
    <message>
        <source>Dimensione del file:    </source>
        <translation>File size:            </translation>
    </message>
    <message>
        <source>Data di creazione:           </source>
        <translation>Creation date:        </translation>
    </message>
    <message>
        <source>Data di ultima modifica:   </source>
        <translation>Last modified:        </translation>
    </message>
    <message>
        <source>Data di ultimo accesso:  </source>
        <translation>Last accessed:        </translation>
    </message>
    <message>
        <source>Nome Prodotto:   </source>
        <translation>Product name:       </translation>
    </message>
    <message>
        <source>Descrizione:     </source>
        <translation>Description:        </translation>
    </message>
    <message>
        <source>Copyright:       </source>
        <translation>Copyright:          </translation>
    </message>
    <message>
        <source>Commenti:       </source>
        <translation>Comments:           </translation>
    </message>
    <message>
        <source>Nome File Interno:   </source>
        <translation>Internal name:      </translation>
    </message>
    <message>
        <source>Nome File Originale: </source>
        <translation>Original file name: </translation>
    </message>
    <message>
        <source>Versione del File:   </source>
        <translation>File version:       </translation>
    </message>
    <message>
        <source>Versione del Prodotto: </source>
        <translation>Product version:    </translation>
    </message>
    <message>
        <source>Nome Società:        </source>
        <translation>Company name:       </translation>
    </message>
    <message>
        <source>Nessuna dipendenza Trovata in </source>
        <translation>No dependencies found in </translation>
    </message>
    <message>
        <source>File illeggibile: </source>
        <translation>Unreadable file: </translation>
    </message>
    <message>
        <source>ricerca dei moduli interrotta: </source>
        <translation>module search stopped: </translation>
    </message>
    <message>
        <source>il prefisso non ha la parte a 32 bit</source>
        <translation>the prefix has no 32-bit part</translation>
    </message>
    <message>
        <source>File modificato durante la lettura: i risultati possono essere incoerenti</source>
        <translation>File changed while it was read: the results may be inconsistent</translation>
    </message>
    <message>
        <source>Percorso della cartella: </source>
        <translation>Folder path: </translation>
    </message>
    <message>
        <source>Dimensione della cartella: </source>
        <translation>Folder size: </translation>
    </message>
    <message>
        <source>Dimensione (recureseFolder): </source>
        <translation>Size (recureseFolder): </translation>
    </message>
    <message>
        <source>File e cartelle: </source>
        <translation>Files and folders: </translation>
    </message>
    <message>
        <source>File e cartelle (recureseFolder): </source>
        <translation>Files and folders (recureseFolder): </translation>
    </message>
    <message>
        <source>Elementi illeggibili:</source>
        <translation>Unreadable entries:</translation>
    </message>
    <message>
        <source>Cartella illeggibile: </source>
        <translation>Unreadable folder: </translation>
    </message>
    <message>
        <source>Lettura completata</source>
        <translation>Reading complete</translation>
    </message>
    <message>
        <source>(sconosciuto)</source>
        <translation>(unknown)</translation>
    </message>
    <message>
        <source>1 modulo non esaminato</source>
        <translation>1 module not examined</translation>
    </message>
    <message>
        <source> moduli non esaminati</source>
        <translation> modules not examined</translation>
    </message>
    <message>
        <source> cartella</source>
        <translation> folder</translation>
    </message>
    <message>
        <source> cartelle</source>
        <translation> folders</translation>
    </message>
    <message>
        <source>e un altro</source>
        <translation>and one more</translation>
    </message>
    <message>
        <source>e altri %1</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source> (parziale: 1 elemento illeggibile)</source>
        <translation> (partial: 1 unreadable entry)</translation>
    </message>
    <message>
        <source> (parziale: %1 elementi illeggibili)</source>
        <translation> (partial: %1 unreadable entries)</translation>
    </message>
    <message>
        <source>Parziale: 1 elemento illeggibile</source>
        <translation>Partial: 1 unreadable entry</translation>
    </message>
    <message>
        <source>Parziale: %1 elementi illeggibili</source>
        <translation>Partial: %1 unreadable entries</translation>
    </message>
    <message>
        <source> Bytes</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source>Interrotto: i risultati sono parziali</source>
        <translation>Stopped: the results are partial</translation>
    </message>
    <message>
        <source>SHA-256: </source>
        <translation>SHA-256: </translation>
    </message>
    <message>
        <source>Usare «calvaro --help» per le istruzioni.
</source>
        <translation>Run &apos;calvaro --help&apos; for instructions.
</translation>
    </message>
    <message>
        <source>opzione sconosciuta: </source>
        <translation>unknown option: </translation>
    </message>
    <message>
        <source>l&apos;opzione </source>
        <translation>option </translation>
    </message>
    <message>
        <source> non accetta valori</source>
        <translation> takes no value</translation>
    </message>
    <message>
        <source> richiede un valore</source>
        <translation> needs a value</translation>
    </message>
    <message>
        <source>opzione non valida</source>
        <translation>invalid option</translation>
    </message>
    <message>
        <source>--json, --report e --to-ship non si usano insieme</source>
        <translation>--json, --report and --to-ship cannot be used together</translation>
    </message>
    <message>
        <source>--search-dir vuole una cartella</source>
        <translation>--search-dir needs a folder</translation>
    </message>
    <message>
        <source>-0 vale solo con --to-ship</source>
        <translation>-0 only applies with --to-ship</translation>
    </message>
    <message>
        <source>--hash vale solo con --json</source>
        <translation>--hash only applies with --json</translation>
    </message>
    <message>
        <source>--files0-from non si usa insieme a un PERCORSO</source>
        <translation>--files0-from cannot be used with a PATH</translation>
    </message>
    <message>
        <source>--files0-from vuole un file, o &quot;-&quot;</source>
        <translation>--files0-from needs a file, or &quot;-&quot;</translation>
    </message>
    <message>
        <source>manca un PERCORSO</source>
        <translation>a PATH is missing</translation>
    </message>
    <message>
        <source>percorso vuoto</source>
        <translation>empty path</translation>
    </message>
    <message>
        <source> vale solo con --json, --report o --to-ship</source>
        <translation> only applies with --json, --report or --to-ship</translation>
    </message>
    <message>
        <source>un solo FILE o CARTELLA alla volta (ne sono stati dati </source>
        <translation>one FILE or FOLDER at a time (given: </translation>
    </message>
    <message>
        <source>la sessione grafica non si apre</source>
        <translation>the graphical session cannot be opened</translation>
    </message>
    <message>
        <source>serve una sessione grafica (né DISPLAY né WAYLAND_DISPLAY sono impostate)</source>
        <translation>a graphical session is needed (neither DISPLAY nor WAYLAND_DISPLAY is set)</translation>
    </message>
    <message>
        <source>%1 elementi illeggibili</source>
        <translation>unreadable entries: %1</translation>
    </message>
    <message>
        <source>modificato durante la lettura</source>
        <translation>changed while it was read</translation>
    </message>
    <message>
        <source>letto solo in parte</source>
        <translation>read only in part</translation>
    </message>
    <message>
        <source>manca </source>
        <translation>missing </translation>
    </message>
    <message>
        <source> è per un&apos;altra architettura</source>
        <translation> is for another architecture</translation>
    </message>
    <message>
        <source> (trovato solo nel testo)</source>
        <translation> (found only in the text)</translation>
    </message>
    <message>
        <source>modulo non esaminato: </source>
        <translation>module not examined: </translation>
    </message>
    <message>
        <source>nome di file vuoto</source>
        <translation>empty file name</translation>
    </message>
    <message>
        <source>calvaro: errore di scrittura: </source>
        <translation>calvaro: write error: </translation>
    </message>
    <message>
        <source>errore di lettura: </source>
        <translation>read error: </translation>
    </message>
    <message>
        <source>Tutti i Files|*.*|Files Exe/Dll/Ocx|*.exe;*.dll;*.ocx</source>
        <translation>All Files|*.*|Exe/Dll/Ocx Files|*.exe;*.dll;*.ocx</translation>
    </message>
    <message>
        <source>Scegli un file...</source>
        <translation>Choose a file...</translation>
    </message>
    <message>
        <source>Tutti i Files|*.*</source>
        <translation>All Files|*.*</translation>
    </message>
    <message>
        <source>Scegli un file nella cartella che preferisci...</source>
        <translation>Choose a file in the folder you want...</translation>
    </message>
    <message>
        <source>Calvaro (progetto Calvaro e contributori)</source>
        <translation>Calvaro (Calvaro project and contributors)</translation>
    </message>
    <message>
        <source>Esc per interrompere</source>
        <translation>Esc to stop</translation>
    </message>
    <message>
        <source>Attendere la fine del comando in corso (Esc per interrompere)</source>
        <translation>Wait for the running command to end (Esc to stop)</translation>
    </message>
    <message>
        <source>Errore: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>Si possono lasciare qui solo file e cartelle di questo computer</source>
        <translation>Only files and folders of this computer can be dropped here</translation>
    </message>
    <message>
        <source>Calcola SHA-256</source>
        <translation>Compute SHA-256</translation>
    </message>
    <message>
        <source>Copia lo SHA-256</source>
        <translation>Copy SHA-256</translation>
    </message>
    <message>
        <source>Interrotto: SHA-256 non calcolato</source>
        <translation>Stopped: SHA-256 not computed</translation>
    </message>
    <message>
        <source>Ricerca dei moduli: %1 di %2</source>
        <translation>Searching for modules: %1 of %2</translation>
    </message>
    <message>
        <source>%1 di %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>%1 elementi, %2 Bytes</source>
        <translation>%1 entries, %2 bytes</translation>
    </message>
    <message>
        <source>Copia tutto</source>
        <translation>Copy All</translation>
    </message>
    <message>
        <source>Copia i moduli selezionati</source>
        <translation>Copy Selected Modules</translation>
    </message>
    <message>
        <source>Scegli il file per il quale vuoi informazioni cliccando sul bottone:</source>
        <translation>Choose the file to learn about by clicking the button:</translation>
    </message>
    <message>
        <source>Informazioni solo per files EXE, DLL o OCX</source>
        <translation>Information for EXE, DLL or OCX files only</translation>
    </message>
    <message>
        <source>Percorso del file:</source>
        <translation>File path:</translation>
    </message>
    <message>
        <source>Nome del file:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>Estensione del file:</source>
        <translation>File extension:</translation>
    </message>
    <message>
        <source>Dimensione del file:</source>
        <translation>File size:</translation>
    </message>
    <message>
        <source>Data di creazione:</source>
        <translation>Creation date:</translation>
    </message>
    <message>
        <source>Data di ultima modifica:</source>
        <translation>Last modified:</translation>
    </message>
    <message>
        <source>Data di ultimo accesso:</source>
        <translation>Last accessed:</translation>
    </message>
    <message>
        <source>Nome Prodotto:</source>
        <translation>Product name:</translation>
    </message>
    <message>
        <source>Descrizione:</source>
        <translation>Description:</translation>
    </message>
    <message>
        <source>CopyRight</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Commenti:</source>
        <translation>Comments:</translation>
    </message>
    <message>
        <source>Nome file Interno</source>
        <translation>Internal name</translation>
    </message>
    <message>
        <source>Nome File Originale:</source>
        <translation>Original file name:</translation>
    </message>
    <message>
        <source>Versione del File</source>
        <translation>File version</translation>
    </message>
    <message>
        <source>Versione del Prodotto</source>
        <translation>Product version</translation>
    </message>
    <message>
        <source>Nome Società:</source>
        <translation>Company name:</translation>
    </message>
    <message>
        <source>Dipendenze da altri files</source>
        <translation>Dependencies on other files</translation>
    </message>
    <message>
        <source>ApriFile</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>ApriFilePerCartella</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>Avanzamento</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>File modificato durante la lettura: SHA-256 non calcolato</source>
        <translation>File changed while it was read: SHA-256 not computed</translation>
    </message>
    <message>
        <source> file, </source>
        <comment>one</comment>
        <translation> file, </translation>
    </message>
    <message>
        <source> file, </source>
        <comment>many</comment>
        <translation> files, </translation>
    </message>
    <message>
        <source>Uso: calvaro [OPZIONE] [FILE | CARTELLA]
  o: calvaro --json PERCORSO...
  o: calvaro --json --files0-from=F
  o: calvaro --report PERCORSO...
  o: calvaro --to-ship PERCORSO...
  o: calvaro --to-ship --files0-from=F
Mostra cartella, nome, estensione, dimensione, date e attributi di un
file, i moduli (.DLL, .OCX) nominati nei suoi byte e le informazioni
sulla versione; oppure le dimensioni e gli attributi di una cartella.

Con un FILE esegue subito ApriFile su di esso, con una CARTELLA esegue
ApriFilePerCartella su di essa; senza argomenti apre la finestra.
Serve una sessione grafica, tranne che con --json, --report e --to-ship.

Opzioni:
  --json              senza finestra: un oggetto JSON per riga per ogni
                      PERCORSO, nell&apos;ordine dato
  --files0-from=F     con --json, --report o --to-ship: i percorsi dal
                      file F (&quot;-&quot; = standard input), separati da NUL;
                      un nome vuoto ha anch&apos;esso il suo risultato
  --report            senza finestra: il testo di &quot;Copia tutto&quot; per
                      ogni PERCORSO, con una riga vuota fra l&apos;uno e
                      l&apos;altro
  --to-ship           senza finestra: solo i percorsi dei moduli trovati
                      fuori dalle cartelle di sistema, uno per riga; i
                      nomi mancanti sullo standard error
  --search-dir=DIR    una cartella dove cercare i moduli dopo quelle di
                      sistema (anche più volte, nell&apos;ordine); vale anche
                      per la finestra
  --toolchain[=TRIPLET]
                      cerca i moduli anche nelle cartelle delle librerie
                      di mingw-w64 (x86_64-w64-mingw32 o i686-w64-mingw32
                      secondo il programma); vale anche per la finestra
  --transitive        esamina anche ogni modulo trovato fuori dalle
                      cartelle di sistema, una volta sola, e ne elenca i
                      moduli
  -0, --null          con --to-ship: termina ogni percorso con NUL
  --hash              con --json: aggiunge lo SHA-256 di ogni file
  -h, --help          mostra questo aiuto ed esce
  -v, --version       mostra la versione ed esce

Stato di uscita di --json, --report e --to-ship: 0 se ogni percorso è
stato ispezionato per intero, 1 se uno non lo è stato o se la scrittura
o la lettura dell&apos;elenco F sono fallite, 2 per una riga di comando
sbagliata o un elenco F che non si apre. Con --to-ship è 1 anche quando
manca un modulo che le tabelle del programma richiedono; un nome che
manca ed è solo nel testo è segnalato e non cambia lo stato.
</source>
        <translation>Usage: calvaro [OPTION] [FILE | FOLDER]
  or: calvaro --json PATH...
  or: calvaro --json --files0-from=F
  or: calvaro --report PATH...
  or: calvaro --to-ship PATH...
  or: calvaro --to-ship --files0-from=F
Shows the folder, name, extension, size, dates and attributes of a file,
the modules (.DLL, .OCX) named in its bytes and its version information;
or the sizes and attributes of a folder.

With a FILE it runs Open File on it at once, with a FOLDER Open Folder on
it; without arguments it opens the window. A graphical session is needed,
except with --json, --report and --to-ship.

Options:
  --json              without a window: one JSON object a line for each
                      PATH, in the order given
  --files0-from=F     with --json, --report or --to-ship: the paths from
                      file F (&quot;-&quot; = standard input), separated by NULs;
                      an empty name has its result too
  --report            without a window: the text of &quot;Copy All&quot; for each
                      PATH, with an empty line between one and the next
  --to-ship           without a window: only the paths of the modules
                      found outside the system folders, one a line; the
                      missing names on standard error
  --search-dir=DIR    a folder to search for modules after the system
                      ones (repeatable, in order); the window uses it too
  --toolchain[=TRIPLET]
                      also looks for modules in the library folders of
                      mingw-w64 (x86_64-w64-mingw32 or i686-w64-mingw32 as
                      the program needs); the window uses it too
  --transitive        also examines each module found outside the system
                      folders, once, and lists its modules
  -0, --null          with --to-ship: ends each path with a NUL
  --hash              with --json: adds the SHA-256 of each file
  -h, --help          shows this help and exits
  -v, --version       shows the version and exits

Exit status of --json, --report and --to-ship: 0 if every path was
inspected completely, 1 if one was not or if writing or reading the list F
failed, 2 for a wrong command line or a list F that does not open. With
--to-ship it is also 1 when a module the program&apos;s tables need is missing;
a missing name that is only in the text is reported and does not change
the status.
</translation>
    </message>
    <message>
        <source>nel prefisso Wine, non in Windows: da distribuire</source>
        <translation>in the Wine prefix, not in Windows: to ship</translation>
    </message>
    <message>
        <source>in Windows, non in questo prefisso</source>
        <translation>in Windows, not in this prefix</translation>
    </message>
    <message>
        <source>WINEPREFIX=%1 non è un prefisso Wine</source>
        <translation>WINEPREFIX=%1 is not a Wine prefix</translation>
    </message>
    <message>
        <source>1 modulo solo nel prefisso Wine</source>
        <translation>1 module only in the Wine prefix</translation>
    </message>
    <message>
        <source> moduli solo nel prefisso Wine</source>
        <translation> modules only in the Wine prefix</translation>
    </message>
    <message>
        <source>1 modulo di Windows non in questo prefisso</source>
        <translation>1 Windows module not in this prefix</translation>
    </message>
    <message>
        <source> moduli di Windows non in questo prefisso</source>
        <translation> Windows modules not in this prefix</translation>
    </message>
    <message>
        <source>%1 è una FIFO, non un modulo</source>
        <translation>%1 is a FIFO, not a module</translation>
    </message>
    <message>
        <source>%1 è un dispositivo, non un modulo</source>
        <translation>%1 is a device, not a module</translation>
    </message>
    <message>
        <source>%1 è un socket, non un modulo</source>
        <translation>%1 is a socket, not a module</translation>
    </message>
    <message>
        <source>%1 è una cartella, non un modulo</source>
        <translation>%1 is a folder, not a module</translation>
    </message>
    <message>
        <source>%1 è un file speciale, non un modulo</source>
        <translation>%1 is a special file, not a module</translation>
    </message>
    <message>
        <source>, caricato sempre dalla cartella di sistema</source>
        <translation>, always loaded from the system folder</translation>
    </message>
    <message>
        <source>richiesto da </source>
        <translation>needed by </translation>
    </message>
    <message>
        <source>Nessun file da aprire per </source>
        <translation>No file to open for </translation>
    </message>
    <message>
        <source>Cartelle di ricerca:</source>
        <translation>Search folders:</translation>
    </message>
    <message>
        <source>già elencato sopra</source>
        <translation>already listed above</translation>
    </message>
    <message>
        <source>qualcosa manca più in basso</source>
        <translation>something is missing further down</translation>
    </message>
    <message>
        <source>--toolchain vuole un triplet, per esempio x86_64-w64-mingw32</source>
        <translation>--toolchain needs a triplet, for example x86_64-w64-mingw32</translation>
    </message>
    <message>
        <source>: solo nel prefisso Wine, non fa parte di Windows</source>
        <translation>: only in the Wine prefix, not part of Windows</translation>
    </message>
    <message>
        <source>nessun compilatore mingw-w64 installato (%1)</source>
        <translation>no mingw-w64 compiler installed (%1)</translation>
    </message>
    <message>
        <source>Mostra i moduli indiretti</source>
        <translation>Show Indirect Modules</translation>
    </message>
    <message>
        <source>Moduli indiretti: %1 di %2</source>
        <translation>Indirect modules: %1 of %2</translation>
    </message>
    <message>
        <source>Indietro</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Avanti</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>Cartelle di ricerca…</source>
        <translation>Search Folders…</translation>
    </message>
    <message>
        <source>livello %1</source>
        <translation>level %1</translation>
    </message>
    <message>
        <source>Scegli una cartella di ricerca</source>
        <translation>Choose a search folder</translation>
    </message>
    <message>
        <source>Cartelle di ricerca</source>
        <translation>Search folders</translation>
    </message>
    <message>
        <source>Cartelle dove cercare i moduli dopo quelle di sistema, nell&apos;ordine (per questa sessione):</source>
        <translation>Folders to search for modules after the system ones, in order (for this session):</translation>
    </message>
    <message>
        <source>Aggiungi…</source>
        <translation>Add…</translation>
    </message>
    <message>
        <source>Rimuovi</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Chiudi</source>
        <translation>Close</translation>
    </message>
</context>
</TS>

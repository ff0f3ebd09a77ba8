<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>UserManual</name>
    <message>
        <source>User Manual</source>
        <translation>Manuale Utente</translation>
    </message>
    <message>
        <source>The user manual %1 was not found: it is looked for as %2 and as %3.</source>
        <translation>Il manuale utente %1 non è stato trovato: viene cercato come %2 e come %3.</translation>
    </message>
    <message>
        <source>No program opened the user manual %1 (%2). Install a PDF viewer, or open the file with one.</source>
        <translation>Nessun programma ha aperto il manuale utente %1 (%2). Installare un visualizzatore PDF, o aprire il file con uno.</translation>
    </message>
</context>
<context>
    <name>ravset::ConfigPanel</name>
    <message>
        <source>   Advanced Addressing options   </source>
        <translation>   Config. Avanzata   </translation>
    </message>
    <message>
        <source>Set</source>
        <translation>Imposta</translation>
    </message>
    <message>
        <source>Reset Status</source>
        <translation>Ripristina Stato</translation>
    </message>
    <message>
        <source>Set baud to:</source>
        <translation>Imp. velocita:</translation>
    </message>
    <message>
        <source>Set new ID to:</source>
        <translation>Imposta ID:</translation>
    </message>
    <message>
        <source>Set pulse width:</source>
        <translation>Imp. valore:</translation>
    </message>
    <message>
        <source>Set Primary Address to:</source>
        <translation>Imposta Ind. Primario:</translation>
    </message>
    <message>
        <source>Set Medium to:</source>
        <translation>Imposta Grandezza:</translation>
    </message>
    <message>
        <source>Set Unit to:</source>
        <translation>Imposta Unita:</translation>
    </message>
</context>
<context>
    <name>ravset::CustomCommandPanel</name>
    <message>
        <source>Send custom command</source>
        <translation>Invia custom string</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Invia</translation>
    </message>
</context>
<context>
    <name>ravset::LogPanel</name>
    <message>
        <source>Clear log</source>
        <translation>Cancella log</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Salva log</translation>
    </message>
    <message>
        <source>Print log</source>
        <translation>Stampa log</translation>
    </message>
</context>
<context>
    <name>ravset::MeterTable</name>
    <message>
        <source>ID </source>
        <translation>ID </translation>
    </message>
    <message>
        <source>Addr. </source>
        <translation>Addr. </translation>
    </message>
    <message>
        <source>AES-128 key </source>
        <translation>AES-128 key </translation>
    </message>
    <message>
        <source>Mfr. </source>
        <translation>Produttore </translation>
    </message>
    <message>
        <source>Value </source>
        <translation>Valore </translation>
    </message>
    <message>
        <source>Unit </source>
        <translation>Unita </translation>
    </message>
    <message>
        <source>Medium </source>
        <translation>Consumo </translation>
    </message>
    <message>
        <source>Time </source>
        <translation>Ora </translation>
    </message>
    <message>
        <source>Date </source>
        <translation>Data </translation>
    </message>
    <message>
        <source>Status </source>
        <translation>Stato </translation>
    </message>
    <message>
        <source>Pulse </source>
        <translation>Pulse </translation>
    </message>
    <message>
        <source>Model </source>
        <translation>Model </translation>
    </message>
</context>
<context>
    <name>ravset::MeterTablePanel</name>
    <message>
        <source>work on broadcast (0xFE)</source>
        <translation>lavora in broadcast (0xFE)</translation>
    </message>
    <message>
        <source>Read all meters</source>
        <translation>Leggi tutti</translation>
    </message>
    <message>
        <source>Read selected</source>
        <translation>Leggi selezionati</translation>
    </message>
    <message>
        <source>Clear table</source>
        <translation>Cancella tabella</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Carica</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Salva / Esporta</translation>
    </message>
</context>
<context>
    <name>ravset::NetworkRuns</name>
    <message>
        <source>Find</source>
        <comment>after a scan</comment>
        <translation>Cerca</translation>
    </message>
    <message>
        <source>Read all meters</source>
        <comment>after a batch run</comment>
        <translation>Leggi tutti i dispositivi</translation>
    </message>
    <message>
        <source>Clear confirmation</source>
        <translation>Conferma cancellazione</translation>
    </message>
    <message>
        <source>Do you want to clear the table?</source>
        <translation>Vuoi cancellare la tabella?</translation>
    </message>
    <message>
        <source>Load table</source>
        <translation>Carica tabella</translation>
    </message>
    <message>
        <source>Replace the %1 rows of the table with the rows of %2?</source>
        <translation>Sostituire le %1 righe della tabella con le righe di %2?</translation>
    </message>
</context>
<context>
    <name>ravset::RadioGridView</name>
    <message>
        <source>Detailed report</source>
        <translation>Rapporto dettagliato</translation>
    </message>
</context>
<context>
    <name>ravset::RadioTable</name>
    <message>
        <source>%1 (%2 s ago)</source>
        <translation>%1 (%2 s fa)</translation>
    </message>
    <message>
        <source>AES-128 key</source>
        <translation>Chiave AES-128</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Valore</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Unità</translation>
    </message>
    <message>
        <source>Encryption</source>
        <translation>Crittografia</translation>
    </message>
    <message>
        <source>RSSI</source>
        <translation>RSSI</translation>
    </message>
    <message>
        <source>Last heard</source>
        <translation>Ultima ricezione</translation>
    </message>
    <message>
        <source>Heard</source>
        <translation>Ricevuti</translation>
    </message>
    <message>
        <source>Raw telegram</source>
        <translation>Telegramma completo</translation>
    </message>
    <message>
        <source>%1 (%2 min ago)</source>
        <translation>%1 (%2 min fa)</translation>
    </message>
</context>
<context>
    <name>ravset::SearchPanel</name>
    <message>
        <source>   Search network   </source>
        <translation>   Scansione Rete   </translation>
    </message>
    <message>
        <source>By Primary address: </source>
        <translation>Per Ind. Primario </translation>
    </message>
    <message>
        <source>By Secondary address: </source>
        <translation>Per Ind. Secondario </translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Trova</translation>
    </message>
    <message>
        <source>Find all</source>
        <translation>Trova tutti</translation>
    </message>
    <message>
        <source>Resp. timeout</source>
        <translation>Timeout risposte</translation>
    </message>
</context>
<context>
    <name>ravset::SerialPort</name>
    <message>
        <source>The selected serial port (%1) is in use by another program!</source>
        <translation>La porta selezionata (%1) e utilizzata da un&quot;altra applicazione!</translation>
    </message>
    <message>
        <source>The selected serial port (%1) does not exist: there is no device %2</source>
        <translation>La porta selezionata (%1) non esiste: nessun dispositivo %2</translation>
    </message>
    <message>
        <source>The selected serial port (%1) cannot be opened: %2: Permission denied: add your user to the %3 group, then log in again</source>
        <translation>La porta selezionata (%1) non può essere aperta: %2: permesso negato: aggiungere il proprio utente al gruppo %3, poi accedere di nuovo</translation>
    </message>
</context>
<context>
    <name>ravset::TFUsers</name>
    <message>
        <source>User</source>
        <translation>Utenti</translation>
    </message>
    <message>
        <source>Access</source>
        <translation>Accesso</translation>
    </message>
    <message>
        <source>Date reg.</source>
        <translation>Data res.</translation>
    </message>
    <message>
        <source>Users and accounts</source>
        <translation>Utenti e account</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>Nome utente:</translation>
    </message>
    <message>
        <source>Re-type password:</source>
        <translation>Re-inserisci password:</translation>
    </message>
    <message>
        <source>Access level:</source>
        <translation>Livello di accesso:</translation>
    </message>
    <message>
        <source>Allow settings devices</source>
        <translation>Consenti config. dispositivi</translation>
    </message>
    <message>
        <source>Allow setting communication</source>
        <translation>Consenti config. comunicazione</translation>
    </message>
    <message>
        <source>Allow setting display</source>
        <translation>Consenti config. display</translation>
    </message>
    <message>
        <source>Add/Change</source>
        <translation>Aggiungi/Change</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Cancella</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
</context>
<context>
    <name>ravset::TForm11</name>
    <message>
        <source>Open</source>
        <translation>Apri</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Salva</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Strumenti</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Utenti</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Lingua</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aiuto</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>User Manual</source>
        <translation>Manuale Utente</translation>
    </message>
    <message>
        <source>Exit Confirmation</source>
        <translation>Conferma uscita</translation>
    </message>
    <message>
        <source>Are you sure you want to exit?</source>
        <translation>Sei sicuro di voler uscire?</translation>
    </message>
</context>
<context>
    <name>ravset::TSettings</name>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>   Serial port settings   </source>
        <translation>   Impostazioni seriale   </translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>Velocita</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parita</translation>
    </message>
    <message>
        <source>Export separator:</source>
        <translation>Separatore:</translation>
    </message>
    <message>
        <source>Retries</source>
        <translation>Tentativi</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancella</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Applica</translation>
    </message>
    <message>
        <source>Gateways allowed:</source>
        <translation>Gateway ammessi:</translation>
    </message>
    <message>
        <source>Move on when the answer is complete</source>
        <translation>Prosegui appena la risposta è completa</translation>
    </message>
    <message>
        <source>A request ends as soon as a complete answer passes every check, instead of waiting out the whole response timeout</source>
        <translation>Una richiesta termina appena una risposta completa supera ogni controllo, senza attendere tutto il timeout di risposta</translation>
    </message>
</context>
</TS>
